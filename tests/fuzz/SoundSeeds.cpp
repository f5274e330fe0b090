// Writes the sound target's seeds: one short tone in each format the decoder reads through
// a different library (WAV and Ogg Vorbis through libsndfile, MP3 through LAME), mono and
// stereo. Usage: fuzz-sound-seeds OUT_DIR. Run by scripts/fuzz.sh.
#include <cstdio>
#include <string>

#include "support/ToneFiles.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz-sound-seeds OUT_DIR\n");
        return 2;
    }
    const std::string out = argv[1];
    using toneFiles::Format;
    bool ok = toneFiles::writeTone(out + "/tone.wav", Format::Wav, 22050, 1, 440.0, 0.05, 0.5) &&
              toneFiles::writeTone(out + "/tone.ogg", Format::Ogg, 44100, 2, 440.0, 0.05, 0.5) &&
              toneFiles::writeTone(out + "/tone.mp3", Format::Mp3, 8000, 1, 440.0, 0.1, 0.5);
    return ok ? 0 : 1;
}
