// Decoding of sound files into the mixer's format. Every call owns its own decoder
// handles; the only shared state is libmpg123's one-time library set-up. Any thread.
#include "engine/audio/AudioDecoder.h"

#include <sndfile.h>
#include <mpg123.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/base/Log.h"

namespace engine {

namespace {

// Turns a sound file into interleaved stereo floats at the mixer's rate. The first bytes of the
// file, not its name, choose between libmpg123 and libsndfile. Either decoder reads in chunks and
// passes them to a StereoCollector, which makes them stereo and resamples them when the rate
// changes or the file ends. The decoder must therefore set the rate before appending, and the
// caller must flush once at the end. Failures are logged where they are found and reach the caller
// as null.
const char* const kTag = "SimpleAudioEngine";

// Unreadable and Unknown both end the decode; sniff has logged the reason for either by the time
// it returns them.
enum class Container { Unreadable, Unknown, Mp3, Sndfile };

// Collects decoded audio at the source rate and converts it to the mixer rate in
// pieces, so a stream whose rate changes midway (possible in MP3) stays in tune.
class StereoCollector {
public:
    // Keeps a reference, so the sound must outlive the collector.
    explicit StereoCollector(DecodedSound& out) : _out(out) {}

    // The frames waiting were recorded at the old rate, so they are flushed before _rate changes.
    // Setting the same rate again does not cut the stream into pieces.
    void setRate(long rate) {
        if (rate != _rate) flush();
        _rate = rate;
    }

    // Appends frames of any channel count, interleaved.
    void append(const float* data, size_t frames, int channels) {
        // A mono sample goes to both sides; with more than two channels the first two are kept and
        // the rest dropped.
        for (size_t i = 0; i < frames; ++i) {
            const float* f = data + i * channels;
            _pending.push_back(f[0]);
            _pending.push_back(channels > 1 ? f[1] : f[0]);
        }
    }

    // Converts the waiting frames as one piece and empties the buffer, so a second call in a row
    // adds nothing.
    void flush() {
        const size_t n = _pending.size() / 2;
        if (n == 0) return;
        // A rate of zero or less is copied unchanged too; it would otherwise give a step of zero
        // or less to divide by.
        if (_rate == DecodedSound::kSampleRate || _rate <= 0) {
            _out.samples.insert(_out.samples.end(), _pending.begin(), _pending.end());
        } else {
            // Linear interpolation: cheap and keeps pitch exact; fine for game effects
            // and voice, which is all this engine plays.
            const double step = double(_rate) / DecodedSound::kSampleRate;
            // step is the number of source frames per output frame. At half the mixer's rate step
            // is 0.5 and 100 frames become 200; at twice the rate it is 2, and 3 frames give 1.5,
            // rounded to 2.
            const size_t outFrames = size_t(std::llround(n / step));
            _out.samples.reserve(_out.samples.size() + outFrames * 2);
            for (size_t j = 0; j < outFrames; ++j) {
                const double pos = j * step;
                size_t i = size_t(pos);
                if (i >= n) i = n - 1;
                // The last source frame has no successor, so it is blended with itself and its
                // value held. With 100 frames and a step of 0.5, output 199 sits at 99.5 and both
                // i and k are 99.
                const size_t k = i + 1 < n ? i + 1 : i;
                const float frac = float(pos - double(i));
                for (int c = 0; c < 2; ++c) {
                    const float a = _pending[i * 2 + c];
                    const float b = _pending[k * 2 + c];
                    _out.samples.push_back(a + (b - a) * frac);
                }
            }
        }
        _pending.clear();
    }

private:
    DecodedSound& _out;
    // Left and right samples alternate, so the size is twice the number of frames.
    std::vector<float> _pending;
    long _rate = DecodedSound::kSampleRate;
};

Container sniff(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        engine::log(engine::LogLevel::Error, kTag, "cannot open audio file \"%s\": %s",
                    path.c_str(), std::strerror(errno));
        return Container::Unreadable;
    }
    unsigned char head[12];
    std::memset(head, 0, sizeof head);
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // Checks the number of bytes read first, so a file shorter than the magic cannot match.
    auto is = [&](size_t at, const char* magic) {
        const size_t n = std::strlen(magic);
        return got >= at + n && std::memcmp(head + at, magic, n) == 0;
    };
    if (is(0, "ID3")) return Container::Mp3;
    // An MP3 without a tag starts with a frame header, whose first eleven bits are all set: FF FB
    // matches because FB & E0 is E0, while FF 1B does not.
    if (got >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0) return Container::Mp3;
    // Only containers recognised here go to libsndfile: left to guess, it takes some
    // arbitrary bytes for raw audio and "plays" noise.
    if ((is(0, "RIFF") || is(0, "RF64")) && is(8, "WAVE")) return Container::Sndfile;
    if (is(0, "OggS") || is(0, "fLaC") || (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"))))
        return Container::Sndfile;
    engine::log(engine::LogLevel::Error, kTag,
                "unknown audio format in \"%s\" (not WAV, Ogg, MP3, FLAC or AIFF)",
                path.c_str());
    return Container::Unknown;
}

bool decodeWithSndfile(const std::string& path, StereoCollector& out) {
    SF_INFO info;
    // libsndfile expects the format field to be zero when it opens a file for reading.
    std::memset(&info, 0, sizeof info);
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        engine::log(engine::LogLevel::Error, kTag, "cannot decode \"%s\": %s", path.c_str(),
                    sf_strerror(nullptr));
        return false;
    }
    if (info.channels < 1) {
        sf_close(file);
        engine::log(engine::LogLevel::Error, kTag, "audio file \"%s\" has no channels",
                    path.c_str());
        return false;
    }
    out.setRate(info.samplerate);
    constexpr sf_count_t kChunk = 4096;
    // sf_readf_float counts frames, not samples, so the buffer holds kChunk times the channel
    // count.
    std::vector<float> buffer(size_t(kChunk) * info.channels);
    for (;;) {
        const sf_count_t got = sf_readf_float(file, buffer.data(), kChunk);
        // Zero or less ends the loop and what was read so far is kept; decodeFile turns down a
        // result with no frames.
        if (got <= 0) break;
        out.append(buffer.data(), size_t(got), info.channels);
    }
    sf_close(file);
    return true;
}

struct Mpg123Deleter {
    void operator()(mpg123_handle* h) const {
        // unique_ptr runs this on every return path once the handle exists, so the early returns
        // below need no clean-up.
        mpg123_close(h);
        mpg123_delete(h);
    }
};

bool decodeWithMpg123(const std::string& path, StereoCollector& out) {
    static std::once_flag initOnce;  // mpg123_init is not thread-safe on older libraries
    std::call_once(initOnce, [] { mpg123_init(); });

    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, Mpg123Deleter> mh(mpg123_new(nullptr, &err));
    if (!mh) {
        engine::log(engine::LogLevel::Error, kTag, "cannot decode MP3 \"%s\": %s",
                    path.c_str(), mpg123_plain_strerror(err));
        return false;
    }
    // 16-bit output is available in every build of the library.
    mpg123_format_none(mh.get());
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    // Each rate the library supports is allowed in mono and stereo, so the stream comes out at its
    // own rate and the collector does the resampling.
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    if (mpg123_open(mh.get(), path.c_str()) != MPG123_OK) {
        engine::log(engine::LogLevel::Error, kTag, "cannot decode MP3 \"%s\": %s",
                    path.c_str(), mpg123_strerror(mh.get()));
        return false;
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK ||
        channels < 1) {
        engine::log(engine::LogLevel::Error, kTag, "cannot decode MP3 \"%s\": %s",
                    path.c_str(), mpg123_strerror(mh.get()));
        return false;
    }
    out.setRate(rate);

    std::vector<unsigned char> bytes(32 * 1024);
    std::vector<float> floats;
    size_t total = 0;
    for (;;) {
        size_t done = 0;
        const int rc = mpg123_read(mh.get(), bytes.data(), bytes.size(), &done);
        // Bytes delivered along with a status are used before the status is looked at. On a format
        // change they still belong to the old format, so they must be appended before channels and
        // rate are updated.
        if (done > 0) {
            const size_t samples = done / sizeof(short);
            const short* pcm = reinterpret_cast<const short*>(bytes.data());
            floats.resize(samples);
            // Scales to -1 up to just under 1: -32768 becomes -1.0 and 16384 becomes 0.5.
            for (size_t i = 0; i < samples; ++i) floats[i] = pcm[i] / 32768.0f;
            out.append(floats.data(), samples / channels, channels);
            total += samples / channels;
        }
        if (rc == MPG123_DONE) break;
        if (rc == MPG123_NEW_FORMAT) {
            mpg123_getformat(mh.get(), &rate, &channels, &encoding);
            // The next pass divides by channels, so a count below one ends the decode with what it
            // has.
            if (channels < 1) break;
            out.setRate(rate);
            continue;
        }
        if (rc != MPG123_OK) {
            // A damaged tail still leaves the frames before it playable.
            if (total == 0) {
                engine::log(engine::LogLevel::Error, kTag, "cannot decode MP3 \"%s\": %s",
                            path.c_str(), mpg123_strerror(mh.get()));
                return false;
            }
            break;
        }
    }
    return true;
}

}  // namespace

// Returns a sound with at least one frame, or null after a logged reason. When a decoder fails,
// whatever it had collected is dropped with the sound.
std::shared_ptr<const DecodedSound> AudioDecoder::decodeFile(const std::string& path) {
    if (path.empty()) {
        engine::log(engine::LogLevel::Error, kTag, "cannot open audio file: empty path");
        return nullptr;
    }
    const Container kind = sniff(path);
    if (kind == Container::Unreadable || kind == Container::Unknown) return nullptr;

    auto sound = std::make_shared<DecodedSound>();
    StereoCollector collector(*sound);
    const bool ok = kind == Container::Mp3 ? decodeWithMpg123(path, collector)
                                           : decodeWithSndfile(path, collector);
    if (!ok) return nullptr;
    // The decoders leave their last piece in the collector. In a file whose rate never changes
    // that can be the whole sound, so the frame count below is right only after this call.
    collector.flush();
    if (sound->frameCount() == 0) {
        engine::log(engine::LogLevel::Error, kTag, "audio file \"%s\" holds no sound",
                    path.c_str());
        return nullptr;
    }
    return sound;
}

}  // namespace engine
