// Test sound files: sine tones written as WAV or Ogg Vorbis (libsndfile) and MP3 (LAME),
// so the audio engine is tested against real files from real encoders. Test thread.
#pragma once

#include <string>
#include <vector>

namespace toneFiles {

enum class Format { Wav, Ogg, Mp3 };

struct Segment {
    double frequency;  // Hz; 0 = silence
    double seconds;
};

// Writes consecutive sine segments with peak `amplitude` on every channel, creating the
// parent directories. True on success.
bool write(const std::string& path, Format format, int sampleRate, int channels,
           const std::vector<Segment>& segments, double amplitude);

inline bool writeTone(const std::string& path, Format format, int sampleRate, int channels,
                      double frequency, double seconds, double amplitude) {
    return write(path, format, sampleRate, channels, {{frequency, seconds}}, amplitude);
}

const char* name(Format format);

}  // namespace toneFiles
