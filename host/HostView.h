// What the host shows: nothing by default; with --window or --snapshot-at, a renderer
// over an SDL window or a headless context, snapshots of the frames asked for, and the
// window's frames. Owns the context; main thread only.
#pragma once

#include <memory>
#include <string>

#include "GameWindow.h"
#include "HostOptions.h"
#include "engine/renderer/HeadlessContext.h"

class HostView {
public:
    // Starts rendering when the options ask for it. False after one line on stderr.
    bool start(const HostOptions& options);
    // After frame `frame` was drawn: writes its snapshots and shows it. False after one
    // line on stderr when a picture can not be written.
    bool frameDone(long frame);
    // False once the window was closed.
    bool open() const { return _open; }
    // The snapshots of frames not reached, as "frame N (FILE), ..."; empty when none.
    std::string pending() const;

private:
    HostOptions _options;
    std::unique_ptr<GameWindow> _window;
    std::unique_ptr<engine::HeadlessContext> _headless;
    long _lastFrame = -1;  // the last frame done
    bool _open = true;
};
