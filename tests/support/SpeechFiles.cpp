// Spoken test input and MP3 read-back. Test thread.
#include "support/SpeechFiles.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support/TestSupport.h"

namespace speechFiles {

// Makes speech samples and reads recordings back, so that a test can compare what went in with
// what came out. A phrase is spoken into a WAV, readAt8k brings it to mono at 8000 Hz, and
// writeRaw stores that as a recording; readRaw and decodeMp3 return samples that bestCorrelation
// can match against the source.
bool writeSpokenWav(const std::string& path, const std::string& phrase) {
    auto r = testing_support::run({"/usr/bin/espeak-ng", "-w", path, phrase});
    return r.exitCode == 0 && testing_support::exists(path);
}

std::vector<short> readAt8k(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<float> all(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(file, all.data(), info.frames);
    sf_close(file);
    std::vector<double> mono(size_t(info.frames));
    for (size_t f = 0; f < mono.size(); ++f) {
        double sum = 0;
        for (int c = 0; c < info.channels; ++c) sum += all[f * size_t(info.channels) + size_t(c)];
        mono[f] = sum / info.channels;
    }
    std::vector<short> out;
    if (mono.empty()) return out;
    // The distance in source samples between two outputs. At 22050 Hz it is 2.75625, so the second
    // output lies 0.75625 of the way from mono[2] to mono[3].
    const double step = double(info.samplerate) / 8000.0;
    for (double at = 0; at <= double(mono.size() - 1); at += step) {
        const size_t a = size_t(at);
        // The last sample has no right neighbour and is paired with itself.
        const size_t b = std::min(a + 1, mono.size() - 1);
        const double v = mono[a] + (mono[b] - mono[a]) * (at - double(a));
        // Float files can hold values beyond 1, which would not fit a short after scaling.
        out.push_back(short(std::lround(std::max(-1.0, std::min(1.0, v)) * 32767)));
    }
    return out;
}

bool writeRaw(const std::string& path, const std::vector<short>& mono) {
    std::string bytes;
    for (short s : mono)
        for (int c = 0; c < 2; ++c) {
            // Low byte first, and the whole sample twice: 0x1234 becomes 34 12 34 12.
            bytes.push_back(char(s & 0xff));
            bytes.push_back(char((s >> 8) & 0xff));
        }
    testing_support::writeFile(path, bytes);
    return true;
}

std::vector<short> readRaw(const std::string& path) {
    const std::string bytes = testing_support::readFile(path);
    std::vector<short> out;
    // Four bytes make one frame, of which the first two are the left channel; an incomplete frame
    // at the end is dropped. The unsigned casts keep a low byte of 0x80 or more from spreading its
    // sign into the high byte.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        out.push_back(short((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8)));
    return out;
}

bool decodeMp3(const std::string& path, std::vector<short>& samples, long& rate, int& channels) {
    mpg123_init();
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) return false;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    bool ok = mpg123_open(mh, path.c_str()) == MPG123_OK;
    int encoding = 0;
    ok = ok && mpg123_getformat(mh, &rate, &channels, &encoding) == MPG123_OK;
    if (ok) {
        // Clears the accepted output formats and allows just 16-bit at the file's own rate,
        // because the loop below reads the buffer as shorts.
        mpg123_format_none(mh);
        mpg123_format(mh, rate, channels, MPG123_ENC_SIGNED_16);
        unsigned char buffer[16384];
        size_t done = 0;
        int status;
        // A read can deliver its last bytes together with a status other than OK, so those are
        // appended before the loop ends.
        while ((status = mpg123_read(mh, buffer, sizeof buffer, &done)) == MPG123_OK || done > 0) {
            const short* s = reinterpret_cast<const short*>(buffer);
            samples.insert(samples.end(), s, s + done / 2);
            if (status != MPG123_OK) break;
        }
    }
    mpg123_close(mh);
    mpg123_delete(mh);
    return ok;
}

double bestCorrelation(const std::vector<short>& a, const std::vector<short>& b, int maxLag) {
    double best = -1;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            // A positive lag means that b runs behind a.
            const long j = long(i) + lag;
            if (j < 0 || j >= long(b.size())) continue;
            ab += double(a[i]) * b[size_t(j)];
            // The energies cover only the overlapping samples, so each lag is normalised by its
            // own overlap. A lag where either side is silent is passed over, and if all are, the
            // result stays -1.
            aa += double(a[i]) * a[i];
            bb += double(b[size_t(j)]) * b[size_t(j)];
        }
        if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

}  // namespace speechFiles
