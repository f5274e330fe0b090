// Mix-down measurements for the audio tests. Test thread.
#include "support/MixMeter.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// Loads a stereo sound file into one float vector per channel and measures stretches of it given
// in seconds. window turns the seconds into a half-open range of frames within the data, and rms
// and frequency both work on that range. A failed load leaves the earlier samples in place.
bool MixMeter::load(const std::string& path) {
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    if (info.channels != 2) {
        sf_close(f);
        return false;
    }
    std::vector<float> data(size_t(info.frames) * 2);
    const sf_count_t got = sf_readf_float(f, data.data(), info.frames);
    sf_close(f);
    _rate = info.samplerate;
    // Sized by the frames really read, which may be fewer than the header announces.
    _left.resize(size_t(got));
    _right.resize(size_t(got));
    for (sf_count_t i = 0; i < got; ++i) {
        _left[size_t(i)] = data[size_t(i) * 2];
        _right[size_t(i)] = data[size_t(i) * 2 + 1];
    }
    return true;
}

void MixMeter::window(double from, double to, long& begin, long& end) const {
    begin = std::max(0L, long(from * _rate));
    end = std::min(frames(), long(to * _rate));
    // A reversed window, or one past the end, becomes empty, and both measurements then give 0.
    if (end < begin) end = begin;
}

double MixMeter::rms(int c, double from, double to) const {
    long begin, end;
    window(from, to, begin, end);
    if (end == begin) return 0.0;
    double sum = 0.0;
    for (long i = begin; i < end; ++i) sum += double(channel(c)[i]) * channel(c)[i];
    return std::sqrt(sum / double(end - begin));
}

double MixMeter::frequency(int c, double from, double to) const {
    long begin, end;
    window(from, to, begin, end);
    const auto& s = channel(c);
    long first = -1, last = -1, crossings = 0;
    for (long i = begin + 1; i < end; ++i) {
        if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
            if (first < 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    // Periods between the first and the last crossing: no bias from partial cycles.
    return double(crossings - 1) * _rate / double(last - first);
}
