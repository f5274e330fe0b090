// Spoken test input: a phrase made by espeak-ng, as a WAV file and as the recorder's raw
// format (8000 Hz, 16-bit little-endian, two interleaved channels, left = right).
// Test thread.
#pragma once

#include <string>
#include <vector>

namespace speechFiles {

// Writes the phrase as a WAV file (espeak-ng's own rate); true on success.
bool writeSpokenWav(const std::string& path, const std::string& phrase);
// Reads a sound file as mono samples at 8000 Hz (channels averaged, linear resampling).
std::vector<short> readAt8k(const std::string& path);
// Writes mono samples as the raw recording format.
bool writeRaw(const std::string& path, const std::vector<short>& mono);
// The left channel of a raw recording.
std::vector<short> readRaw(const std::string& path);
// Decodes an MP3 file with libmpg123; false when it cannot be read.
bool decodeMp3(const std::string& path, std::vector<short>& samples, long& rate, int& channels);
// The best normalised correlation of `b` against `a` over lags in [-maxLag, maxLag].
double bestCorrelation(const std::vector<short>& a, const std::vector<short>& b, int maxLag);

}  // namespace speechFiles
