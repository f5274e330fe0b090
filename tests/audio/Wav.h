// Small WAV helpers for the audio manager's tests: sine tones to play, and the level of
// an engine mix-down read back (both through libsndfile). Test thread.
#pragma once

#include <string>

namespace wav {

// A 16-bit mono 44.1 kHz sine of peak `amplitude`; creates parent directories. True on
// success.
bool writeTone(const std::string& path, double seconds, double frequency = 440.0, double amplitude = 0.5);

// RMS over every sample of a WAV file; -1 when it cannot be read.
double rms(const std::string& path);

}  // namespace wav
