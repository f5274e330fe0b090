// The app's Java microphone (ValdorAudioRecord), reached through the process's Java VM:
// each Microphone holds one Java recorder object by a global reference and calls its
// static methods by name. Capture writes the raw voice format below. Owned by whoever
// records (the game's recorder, the IM SDK); main thread.
#pragma once

#include <jni.h>

#include <optional>
#include <string>

namespace engine::media {

class Microphone {
public:
    static constexpr const char* kJavaClass = "com/valdor/game/ValdorAudioRecord";
    // The raw capture: 8000 Hz, 16-bit little-endian, two interleaved channels, left = right.
    static constexpr int kRate = 8000;
    static constexpr int kItemBytes = 4;  // one sample of both channels

    Microphone() = default;
    // Drops the global reference; the Java side's "delete" is the owner's to call.
    ~Microphone();
    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;

    // True when there is a Java VM to reach.
    static bool available();
    // A new Java recorder from "create", replacing (and letting go of) the one held. False
    // when the method is missing or made none; the one held then stays.
    bool create();
    bool hasRecorder() const { return _recorder != nullptr; }

    // Each calls the static method of that name with the recorder held (null when there is
    // none) and gives its int result, -1 when it threw, nothing when the method is missing.
    std::optional<int> start(const std::string& rawPath);  // 0 = capturing into rawPath
    std::optional<int> stop();                            // begins stopping
    std::optional<int> getVoice();                        // the input level
    std::optional<int> getTerminal();                     // 1 once the raw file is complete
    std::optional<int> release();                         // "delete": non-zero = failure

    // True when the Java class has "start" (a recorder that cannot start is then not
    // asked to).
    static bool canStart();

    // A raw capture of `durationMs` of silence, for a recording made without a microphone.
    static bool writeSilence(const std::string& rawPath, unsigned durationMs);

private:
    std::optional<int> call(const char* method, const char* path = nullptr);

    jobject _recorder = nullptr;  // global reference
};

}  // namespace engine::media
