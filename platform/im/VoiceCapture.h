// One recording of the IM SDK stand-in: the app's Java microphone (ValdorAudioRecord,
// reached through the process's Java VM) captures into a raw file; without a Java VM the
// recording is silence of the same length. Owned by GotyeAPI. Main thread.
#pragma once

#include <jni.h>

#include <chrono>
#include <string>

namespace gotyeapi {

class VoiceCapture {
public:
    VoiceCapture() = default;
    ~VoiceCapture();
    VoiceCapture(const VoiceCapture&) = delete;
    VoiceCapture& operator=(const VoiceCapture&) = delete;

    // Starts capturing into `rawPath`; false when the microphone would not start.
    bool start(const std::string& rawPath);
    void stop();
    // True once the stopped capture's file is complete.
    bool finished();
    // The input level, 0 (silence) to 100.
    int level();
    unsigned elapsedMs() const;

private:
    int callJava(const char* method, const char* path = nullptr);

    jobject _recorder = nullptr;  // global reference
    std::string _rawPath;
    std::chrono::steady_clock::time_point _started;
    unsigned _lengthMs = 0;
    bool _stopped = false;
    bool _finished = false;
};

}  // namespace gotyeapi
