// AMR files through the engine's AMR codec, WAV through libsndfile. Any thread.
#include "engine/media/AmrFile.h"

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/media/AmrCodec.h"
#include "engine/media/Microphone.h"

namespace engine::media {

namespace {
// Converts voice files one 20 ms frame at a time. encodeRaw reads stereo items, keeps the left
// channel and writes the magic followed by one AMR frame per block. decodeToWav checks the magic,
// reads each header to learn its payload size, collects all the sound in memory and only then
// writes the WAV. Both stop at kMaxFrames and remove their output when writing it fails.
const char kAmrMagic[] = "#!AMR\n";
const size_t kMagicLen = 6;
constexpr int kMR122 = 7;
constexpr int kFrameSamples = amr::kFrameSamples;
constexpr int kMaxFrameBytes = 32;  // header and payload at 12.2 kbit/s

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
struct EncoderCloser {
    void operator()(AmrEnc* e) const { amr_delete_encoder(e); }
};
struct DecoderCloser {
    void operator()(AmrDec* d) const { amr_delete_decoder(d); }
};
}  // namespace

bool AmrFile::encodeRaw(const std::string& rawPath, const std::string& amrPath, unsigned& durationMs) {
    std::unique_ptr<FILE, FileCloser> in(fopen(rawPath.c_str(), "rb"));
    if (!in) return false;
    // Opened after the input, so an unreadable source leaves an existing destination untouched.
    // The handle is a plain pointer because the result of its fclose is needed below.
    FILE* out = fopen(amrPath.c_str(), "wb");
    if (!out) return false;
    std::unique_ptr<AmrEnc, EncoderCloser> encoder(amr_create_encoder(0, kMR122));
    bool ok = encoder && fwrite(kAmrMagic, 1, kMagicLen, out) == kMagicLen;
    int16_t stereo[kFrameSamples * 2];
    short mono[kFrameSamples];
    unsigned char frame[kMaxFrameBytes];
    long frames = 0;
    while (ok && frames < kMaxFrames) {
        const size_t got = fread(stereo, Microphone::kItemBytes, kFrameSamples, in.get());
        if (got == 0) break;
        // Takes the left sample of each item and pads a short last block: with 100 items read,
        // samples 100 to 159 are zero.
        for (size_t i = 0; i < kFrameSamples; ++i) mono[i] = i < got ? stereo[i * 2] : 0;
        // The 32 bytes offered are exactly what the encoder's bounds check asks for one frame in
        // mode 7.
        const short* done = amr_encode(encoder.get(), mono, kFrameSamples, 0, frame, sizeof frame, 0, kFrameSamples, 0, 0);
        ok = done && done[0] == 1 && fwrite(frame, 1, size_t(done[1]), out) == size_t(done[1]);
        ++frames;
        if (got < size_t(kFrameSamples)) break;
    }
    // fclose comes first so that it runs even after a failure; it can also report buffered data
    // that could not be written.
    ok = (fclose(out) == 0) && ok;
    // 160 samples at 8000 Hz last 20 ms. An empty capture gives a file with only the magic, a
    // duration of 0 and true.
    durationMs = static_cast<unsigned>(frames * 20);
    if (!ok) remove(amrPath.c_str());
    return ok;
}

bool AmrFile::decodeToWav(const std::string& amrPath, const std::string& wavPath, unsigned& durationMs) {
    std::unique_ptr<FILE, FileCloser> in(fopen(amrPath.c_str(), "rb"));
    if (!in) return false;
    char magic[kMagicLen];
    if (fread(magic, 1, kMagicLen, in.get()) != kMagicLen || memcmp(magic, kAmrMagic, kMagicLen) != 0) return false;
    std::unique_ptr<AmrDec, DecoderCloser> decoder(amr_create_decoder());
    if (!decoder) return false;
    std::vector<short> pcm;
    unsigned char frame[kMaxFrameBytes];
    short samples[kFrameSamples];
    long frames = 0;
    while (frames < kMaxFrames && fread(frame, 1, 1, in.get()) == 1) {
        const int type = (frame[0] >> 3) & 0x0f;
        if (type > 8 && type != 15) break;  // not a speech, comfort-noise or no-data frame
        const size_t bytes = size_t(amr::payloadBytes(type));
        // The payload is at most 31 bytes, which fits behind the header in frame. A cut-off frame
        // ends the loop and the frames before it are kept.
        if (bytes > 0 && fread(frame + 1, 1, bytes, in.get()) != bytes) break;
        if (amr_decode(decoder.get(), frame, bytes + 1, int(bytes + 1), samples, kFrameSamples, 1, 0) != kFrameSamples)
            break;
        pcm.insert(pcm.end(), samples, samples + kFrameSamples);
        ++frames;
    }
    // Leaving before sf_open means that an input without a decodable frame creates no WAV;
    // durationMs is not set then.
    if (pcm.empty()) return false;
    SF_INFO info{};
    info.samplerate = Microphone::kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(wavPath.c_str(), SFM_WRITE, &info);
    if (!out) return false;
    const sf_count_t written = sf_write_short(out, pcm.data(), static_cast<sf_count_t>(pcm.size()));
    // sf_close stands first so that the file is closed even when the write came up short.
    const bool ok = sf_close(out) == 0 && written == static_cast<sf_count_t>(pcm.size());
    durationMs = static_cast<unsigned>(frames * 20);
    if (!ok) remove(wavPath.c_str());
    return ok;
}

}  // namespace engine::media
