// Reads an engine mix-down back and measures it: level (RMS) and frequency (zero
// crossings) of either channel over a time window. Test thread.
#pragma once

#include <string>
#include <vector>

class MixMeter {
public:
    // Reads a stereo WAV; false when it cannot be read or is not stereo.
    bool load(const std::string& path);

    long frames() const { return long(_left.size()); }
    int sampleRate() const { return _rate; }
    double rms(int channel, double from, double to) const;
    // Both channels' mean RMS.
    double rms(double from, double to) const { return (rms(0, from, to) + rms(1, from, to)) / 2; }
    // Both channels' mean RMS over the whole file.
    double rms() const { return rms(0.0, _rate ? double(frames()) / _rate : 0.0); }
    // Upward zero crossings per second; 0 for silence.
    double frequency(int channel, double from, double to) const;

private:
    const std::vector<float>& channel(int c) const { return c == 0 ? _left : _right; }
    void window(double from, double to, long& begin, long& end) const;

    std::vector<float> _left, _right;
    int _rate = 0;
};

// The level (RMS) of a whole mix-down file; -1 when it cannot be read.
inline double mixLevel(const std::string& path) {
    MixMeter meter;
    return meter.load(path) ? meter.rms() : -1.0;
}
