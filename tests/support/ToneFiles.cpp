// Tone files for the audio tests: libsndfile for WAV and Ogg, the LAME API for MP3.
// Test thread.
#include "support/ToneFiles.h"

#include <lame/lame.h>
#include <sndfile.h>

#include "engine/io/FileUtils.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace toneFiles {

namespace {

// Returns interleaved samples, one value per channel for each frame. The phase runs on across
// segments instead of restarting, so going straight from one tone to another makes no jump in the
// wave.
std::vector<float> synthesize(int rate, int channels, const std::vector<Segment>& segments,
                              double amplitude) {
    std::vector<float> out;
    double phase = 0.0;
    for (const Segment& s : segments) {
        // Each segment is rounded to whole frames by itself: 0.5 s at 44100 Hz gives 22050.
        const long frames = std::lround(s.seconds * rate);
        for (long i = 0; i < frames; ++i) {
            const float v = float(amplitude * std::sin(phase));
            phase += 2.0 * M_PI * s.frequency / rate;
            // At frequency 0 the phase stands still, so v would repeat the last sine value as a
            // constant offset; a literal zero is written to get real silence.
            for (int c = 0; c < channels; ++c) out.push_back(s.frequency > 0 ? v : 0.0f);
        }
    }
    return out;
}

bool writeSndfile(const std::string& path, int format, int rate, int channels,
                  const std::vector<float>& samples) {
    SF_INFO info;
    // Clears the fields not set below, so the library is not handed stack garbage.
    std::memset(&info, 0, sizeof info);
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const sf_count_t frames = sf_count_t(samples.size() / channels);
    const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
    // The close comes first in the condition so that the handle is released even after a short
    // write.
    return sf_close(f) == 0 && ok;
}

bool writeMp3(const std::string& path, int rate, int channels,
              const std::vector<float>& samples) {
    lame_t lame = lame_init();
    if (!lame) return false;
    lame_set_in_samplerate(lame, rate);
    // Set equal to the input rate, since LAME may otherwise choose a lower one and resample.
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : STEREO);
    lame_set_brate(lame, rate <= 16000 ? 32 : 128);
    lame_set_quality(lame, 5);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return false;
    }
    const int frames = int(samples.size() / channels);
    std::vector<short> left(frames), right(frames);
    for (int i = 0; i < frames; ++i) {
        // Full scale maps to 32767, so 0.5 becomes 16384. Samples must stay within -1 to 1 to fit
        // a short.
        left[i] = short(std::lround(samples[size_t(i) * channels] * 32767.0));
        // For mono the offset is 0 and both sides get the same sample; for stereo, frame 3 reads
        // indexes 6 and 7.
        right[i] = short(std::lround(samples[size_t(i) * channels + (channels - 1)] * 32767.0));
    }
    // LAME's worst case for one encode call is 1.25 bytes per sample plus 7200; the rest leaves
    // room for the flush, which appends to the same buffer. 1000 frames give 24834 bytes.
    std::vector<unsigned char> mp3(size_t(frames) * 5 / 4 + 7200 + 16384);
    int size = lame_encode_buffer(lame, left.data(), right.data(), frames, mp3.data(),
                                  int(mp3.size()));
    bool ok = size >= 0;
    if (ok) {
        const int tail = lame_encode_flush(lame, mp3.data() + size, int(mp3.size()) - size);
        ok = tail >= 0;
        size += tail > 0 ? tail : 0;
    }
    // The Info tag in the first frame carries the encoder delay and padding, which lets
    // a gapless decoder give back exactly the samples that went in.
    if (ok) {
        unsigned char tag[2880];
        // Asked for after the flush, when the totals are known, and before the close frees the
        // encoder. The tag overwrites the frame LAME reserved at the start, so size does not
        // change.
        const size_t tagSize = lame_get_lametag_frame(lame, tag, sizeof tag);
        if (tagSize > 0 && tagSize <= size_t(size)) std::memcpy(mp3.data(), tag, tagSize);
    }
    lame_close(lame);
    if (!ok) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    ok = std::fwrite(mp3.data(), 1, size_t(size), f) == size_t(size);
    return std::fclose(f) == 0 && ok;
}

}  // namespace

bool write(const std::string& path, Format format, int sampleRate, int channels,
           const std::vector<Segment>& segments, double amplitude) {
    size_t slash = path.rfind('/');
    // A bare file name or one directly under the root has no parent to create.
    if (slash != std::string::npos && slash > 0) engine::FileUtils::createDirectories(path.substr(0, slash));
    const auto samples = synthesize(sampleRate, channels, segments, amplitude);
    switch (format) {
        case Format::Wav:
            return writeSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, sampleRate, channels,
                                samples);
        case Format::Ogg:
            return writeSndfile(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, sampleRate, channels,
                                samples);
        case Format::Mp3:
            return writeMp3(path, sampleRate, channels, samples);
    }
    return false;
}

const char* name(Format format) {
    switch (format) {
        case Format::Wav: return "wav";
        case Format::Ogg: return "ogg";
        case Format::Mp3: return "mp3";
    }
    return "?";
}

}  // namespace toneFiles
