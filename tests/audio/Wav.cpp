// WAV helpers for the audio manager's tests. Test thread.
#include "Wav.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

namespace wav {

// Writes sine tones to WAV files and measures the level of a file read back. Both functions hold
// the whole sound in memory as floats, where full scale is 1.0, and leave conversion to
// libsndfile. They share no state, and a file that cannot be opened is reported through the return
// value.
bool writeTone(const std::string& path, double seconds, double frequency, double amplitude) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const int rate = 44100;
    // Half a second gives 22050 samples.
    std::vector<float> samples(size_t(std::lround(seconds * rate)));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate));
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const sf_count_t n = sf_count_t(samples.size());
    const bool ok = sf_writef_float(f, samples.data(), n) == n;
    // sf_close comes first in the condition so that the file is closed even after a short write.
    return sf_close(f) == 0 && ok;
}

double rms(const std::string& path) {
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1.0;
    std::vector<float> data(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_float(f, data.data(), info.frames);
    sf_close(f);
    if (got <= 0) return 0.0;
    double sum = 0.0;
    // Counts what was really read, so a short read does not dilute the mean with zeros.
    const size_t n = size_t(got) * size_t(info.channels);
    for (size_t i = 0; i < n; ++i) sum += double(data[i]) * data[i];
    return std::sqrt(sum / double(n));
}

}  // namespace wav
