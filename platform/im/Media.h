// The IM SDK stand-in's voice: recording a talk from the microphone, encoding it to AMR
// and uploading it (HTTP File Upload, XEP-0363) before it is sent as a voice message;
// downloading and decoding a voice message's file, and playing it through the engine's
// audio. Encoding and transfers run on the engine's worker; their results come back through
// a drain that step() takes, so they reach delegates inside mainLoop(). Owned by GotyeAPI.
// Main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/base/Drain.h"
#include "engine/base/Worker.h"
#include "engine/media/Microphone.h"

#include "im/Delivery.h"
#include "im/Rooms.h"
#include "im/Session.h"

namespace gotyeapi {

class Media {
public:
    Media(Session& session, Delivery& delivery, Rooms& rooms);
    ~Media();

    void startTalk(const GotyeChatTarget& target, unsigned maxDurationMs, bool realTime);
    void stopTalk();
    int talkingPower() const;
    void downloadMediaInMessage(const GotyeMessage& message);
    void playMessage(const GotyeMessage& message);
    void stopPlay();

    // Takes the worker's results, ends a talk at its limit, reports the end of a playback.
    void step();

    // A voice file is at most this large; a download is stopped once it has received more.
    static constexpr uint64_t kMaxVoiceBytes = 16 << 20;

private:
    using Clock = std::chrono::steady_clock;
    // A recording: from the Java microphone, or silence of its length without Java.
    struct Talk {
        ~Talk();  // lets the Java recorder go
        GotyeChatTarget target;
        unsigned maxMs = 0;
        std::string raw;
        std::unique_ptr<engine::media::Microphone> mic;  // null: silence
        Clock::time_point started;
        unsigned lengthMs = 0;  // once stopping
        bool stopping = false;
        bool captured = false;  // the raw file is complete
        bool encoding = false;
        unsigned elapsedMs() const;
    };
    struct Playback {
        unsigned voice = 0;
        Clock::time_point ends;
    };

    // Runs `job` on the worker; what it returns runs in step().
    void run(std::function<std::function<void()>(const engine::StopToken& stop)> job);
    bool makeMediaDir();
    bool captured();
    void finishTalk();
    void uploadVoice(GotyeMessage message, const std::string& file);

    Session& _session;
    Delivery& _delivery;
    Rooms& _rooms;
    engine::Drain<std::function<void()>> _results;
    engine::Worker _worker;  // after _results: it stops (and its jobs end) first
    std::unique_ptr<Talk> _talk;
    Playback _playback;
    std::string _mediaDir;
    unsigned _serial = 0;
};

}  // namespace gotyeapi
