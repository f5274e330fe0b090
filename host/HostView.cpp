// What the host shows. Main thread only.
#include "HostView.h"

#include <cstdio>

#include "engine/renderer/PngWriter.h"
#include "engine/renderer/Renderer.h"

// Opens a window or an offscreen context, starts the renderer over it, and after each drawn frame
// saves the pictures due for it. start() keeps a copy of the options, whose snapshot list
// frameDone() and pending() read later; pending() compares it with the last frame that frameDone()
// completed. When the options ask for no rendering, start() succeeds without creating anything.
bool HostView::start(const HostOptions& options) {
    _options = options;
    if (!options.renders()) return true;
    std::string error;
    if (options.window)
        _window = GameWindow::open(options.width, options.height, error);
    else
        _headless = engine::HeadlessContext::create(options.width, options.height, error);
    // The renderer is started only once a context exists.
    if ((!_window && !_headless) || !engine::Renderer::start(options.width, options.height, error)) {
        fprintf(stderr, "valdor-host: can not render: %s\n", error.c_str());
        return false;
    }
    engine::Renderer::getInstance()->setClearColor(0.12f, 0.13f, 0.16f, 1.0f);
    return true;
}

bool HostView::frameDone(long frame) {
    engine::Renderer* renderer = engine::Renderer::getInstance();
    if (!renderer) return true;
    std::vector<uint8_t> pixels;
    for (const auto& snapshot : _options.snapshots) {
        if (snapshot.first != frame) continue;
        // Read once and shared when several snapshots name the same frame.
        if (pixels.empty()) pixels = renderer->readPixels();
        std::string error;
        if (!engine::writePng(snapshot.second, renderer->width(), renderer->height(), pixels, error)) {
            fprintf(stderr, "valdor-host: snapshot of frame %ld: %s\n", frame, error.c_str());
            return false;
        }
    }
    _lastFrame = frame;
    if (_window) _open = _window->present();
    return true;
}

std::string HostView::pending() const {
    std::string text;
    for (const auto& snapshot : _options.snapshots) {
        // Before the first frame _lastFrame is -1, so a snapshot of frame 0 still counts as
        // pending.
        if (snapshot.first <= _lastFrame) continue;
        if (!text.empty()) text += ", ";
        text += "frame " + std::to_string(snapshot.first) + " (" + snapshot.second + ")";
    }
    return text;
}
