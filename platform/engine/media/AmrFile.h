// Voice files in AMR-NB: the microphone's raw capture (see Microphone) encoded to the AMR
// file format of RFC 4867 at 12.2 kbit/s, and AMR-NB decoded to a mono 8000 Hz WAV.
// Stateless; any thread (the callers run it on a worker).
#pragma once

#include <string>

namespace engine::media {

class AmrFile {
public:
    // Recordings are bounded: no voice message is longer than ten minutes.
    static constexpr long kMaxFrames = 10 * 60 * 50;

    // False when the input cannot be read or the output written (nothing is left at
    // `amrPath` then); `durationMs` is the length encoded.
    static bool encodeRaw(const std::string& rawPath, const std::string& amrPath, unsigned& durationMs);
    // False for a file that is not AMR-NB; a damaged frame ends the sound there.
    static bool decodeToWav(const std::string& amrPath, const std::string& wavPath, unsigned& durationMs);
};

}  // namespace engine::media
