// Plays one voice message given by URL: from the local copy under the writable
// directory's "voice/" when there is one, otherwise after downloading it (http or https,
// capped in size) on the transport thread. The file name a script gives stays inside
// "voice/"; any other is refused. The effects volume is raised to 1 for the message and
// put back afterwards; the end is a countdown of the duration the script gives. Engine
// reference counted: a download, its main-thread delivery and the countdown each hold one
// count. Main thread, except transportOrStop() and the completion calls after a download
// (transport thread).
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/Liveness.h"
#include "engine/base/Ref.h"
#include "engine/script/ScriptHandler.h"
#include "voice/CNetTransport.h"

class CVoiceReplayer : public engine::Ref, private CNetTransport {
public:
    static CVoiceReplayer* create();  // autoreleased
    ~CVoiceReplayer() override;

    void play(const char* url, const char* filename, int seconds, engine::ScriptHandler completeHandler,
              engine::ScriptHandler startHandler);
    void onTick(float dt);

    const std::string& localPath() const { return m_localPath; }

private:
    CVoiceReplayer() = default;
    // The download, told by the transport thread when to give up.
    bool transportOrStop(const engine::StopToken& stop) override;
    void onTransportCompelte() override;
    void onTransportFail() override;
    // On the main thread: plays the local file, raises the volume, "VoiceStart", countdown.
    void startPlayback();
    void finishMessage();

    std::string m_dir;       // ends in "/"
    std::string m_filename;  // last part of the file name
    std::string m_url;
    std::string m_localPath;  // m_dir + m_filename
    // The local file as a name confined to the voice directory, for the transport thread.
    std::string m_voiceRoot;
    std::string m_localName;
    uint64_t m_maxBytes = 0;  // the download cap, from the profile when play() ran
    float m_remaining = 0.0f;
    engine::ScriptHandler m_completeHandler;
    engine::ScriptHandler m_startHandler;
    bool m_bDownloading = false;  // a download or its delivery is outstanding
    bool m_bPlaying = false;      // the countdown runs (and holds a count)

    // Last, so that it ends first: what was posted to the main thread for this replayer
    // runs only while it lives.
    engine::Liveness m_liveness;
};
