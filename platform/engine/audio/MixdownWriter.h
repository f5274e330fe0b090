// Writes the engine's mix to a 16-bit stereo WAV file at the mixer rate, so a run can be
// listened to and measured. Owned by SimpleAudioEngine; main thread only.
#pragma once

#include <cstddef>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace engine {

class MixdownWriter {
public:
    MixdownWriter() = default;
    ~MixdownWriter();  // finishes an open file
    MixdownWriter(const MixdownWriter&) = delete;
    MixdownWriter& operator=(const MixdownWriter&) = delete;

    // Creates (truncates) the file. False, with a log line, when it cannot be created.
    bool open(const std::string& path);
    // Appends interleaved float stereo; samples outside [-1, 1] are clipped.
    void write(const float* samples, size_t frames);
    // Fixes up the header and closes the file. Harmless when nothing is open.
    void close();
    bool isOpen() const { return _file != nullptr; }
    const std::string& path() const { return _path; }

private:
    SNDFILE* _file = nullptr;
    std::string _path;
    bool _failed = false;  // one log line per file, not one per frame
};

}  // namespace engine
