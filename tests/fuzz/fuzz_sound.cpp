// Fuzz target: a sound file (WAV, Ogg Vorbis, FLAC, AIFF or MP3, told by its first bytes)
// decoded as the effect preloader and the music player decode the files an update brings.
#include "FuzzEnvironment.h"
#include "FuzzTarget.h"
#include "engine/audio/AudioDecoder.h"

VALDOR_FUZZ_TARGET(sound) {
    engine::AudioDecoder::decodeFile(fuzz::FuzzEnvironment::instance().writeInput("sound", data, size));
}
