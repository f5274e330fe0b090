// One voice message on its way out: recorded by the Java recorder into a raw file, encoded
// to MP3 by the encoding worker, posted to the configured voice server on the transport
// thread, with an event to a script handler after each step. The file names a script gives
// stay inside the writable directory (the raw file) and its "voice/" (the MP3 file); any
// other is refused. Engine reference counted: each
// outstanding step (the tick, an encoding, an upload and its main-thread delivery) holds
// one count, so a script may release the recorder at any time. Main thread, except
// transportOrStop() and the two completion calls, which run on the transport thread.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "engine/base/Liveness.h"
#include "engine/base/Ref.h"
#include "engine/media/Microphone.h"
#include "engine/script/ScriptHandler.h"
#include "voice/CNetTransport.h"

class CVoiceRecorder : public engine::Ref, public CNetTransport {
public:
    static CVoiceRecorder* create();  // autoreleased
    ~CVoiceRecorder() override;

    // Starts recording into the writable directory + name (subdirectories are made).
    void record(const char* name, engine::ScriptHandler stopHandler, engine::ScriptHandler volumeHandler,
                int maxSeconds);
    void stop();
    void onTimeOut() { stop(); }
    // Queues the MP3 encoding of the recording to writable directory + "voice/" + filename
    // and returns that path.
    const std::string& encode(const char* filename, engine::ScriptHandler encodeHandler);
    void onEncoded(int status);
    // Posts the MP3 file and the fields to "voice_url" on the transport thread.
    void upload(engine::ScriptHandler uploadHandler);
    void setPostField(const char* key, const char* value);
    void replay() {}
    void onTick(float dt);
    void onStop();

    // The upload, told by the transport thread when to give up.
    bool transportOrStop(const engine::StopToken& stop) override;
    void onTransportCompelte() override;
    void onTransportFail() override;

    const std::string& rawPath() const { return m_szFilename; }
    const std::string& savePath() const { return m_szSaveName; }

private:
    CVoiceRecorder() = default;
    void createRecorderJava();
    void encodeDone(int status);
    void encodeDropped(int status);
    void deliverUpload();

    // One queued upload: what it sends, taken on the main thread when it was queued.
    struct Upload {
        std::string url;
        std::string file;
        std::map<std::string, std::string> fields;
    };

    engine::ScriptHandler m_stopHandler;
    engine::ScriptHandler m_encodeHandler;
    engine::ScriptHandler m_volumeHandler;
    engine::ScriptHandler m_uploadHandler;
    int m_maxSeconds = 0;
    float m_elapsed = 0.0f;
    bool m_bRecording = false;
    bool m_bTicking = false;  // the tick is scheduled (and holds a count)
    std::string m_szSaveName;
    std::string m_szFilename;
    std::map<std::string, std::string> m_postFields;  // ordered by key
    engine::media::Microphone m_javaRecorder;         // the Java recorder of this recording
    bool m_bWaitForStop = false;

    std::mutex m_uploadMutex;     // guards m_uploads and m_response
    std::deque<Upload> m_uploads;  // queued, in transport order
    std::string m_response;       // every reply so far, appended

    // Last, so that it ends first: what was posted to the main thread for this recorder
    // runs only while it lives.
    engine::Liveness m_liveness;
};
