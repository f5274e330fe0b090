// Turns a sound file (WAV, Ogg Vorbis, FLAC or AIFF through libsndfile, MP3 through
// libmpg123) into float stereo at the mixer rate. Stateless; safe on any thread, several
// at once (the effect preloader decodes on its worker while the main thread plays).
#pragma once

#include <memory>
#include <string>

#include "engine/audio/DecodedSound.h"

namespace engine {

class AudioDecoder {
public:
    // The format is recognised from the file's first bytes, not from its name. Mono is
    // copied to both channels, channels past the second are dropped, other rates are
    // resampled by linear interpolation. Returns null and logs the reason when the file
    // cannot be read, its format is unknown, or it holds no sound.
    static std::shared_ptr<const DecodedSound> decodeFile(const std::string& path);
};

}  // namespace engine
