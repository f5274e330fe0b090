// Voice files of the IM SDK stand-in: the microphone's raw capture (8000 Hz, 16-bit
// little-endian, two interleaved channels, left = right) encoded to AMR-NB (RFC 4867 file
// format, 12.2 kbit/s) for upload, and AMR-NB decoded to a mono 8000 Hz WAV for playback.
// Stateless; called on the media worker.
#pragma once

#include <string>

namespace gotyeapi {

class VoiceFile {
public:
    static constexpr int kRate = 8000;
    static constexpr int kFrameSamples = 160;  // 20 ms

    // False when the input cannot be read or the output written; `durationMs` is the length.
    static bool encodeRaw(const std::string& rawPath, const std::string& amrPath, unsigned& durationMs);
    // False for a file that is not AMR-NB; a damaged frame ends the sound there.
    static bool decodeToWav(const std::string& amrPath, const std::string& wavPath, unsigned& durationMs);
    // A raw capture of `durationMs` of silence (when there is no microphone).
    static bool writeSilence(const std::string& rawPath, unsigned durationMs);
};

}  // namespace gotyeapi
