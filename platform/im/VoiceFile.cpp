// AMR-NB through opencore-amr, WAV through libsndfile.
#include "im/VoiceFile.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace gotyeapi {

namespace {
// Converts one sound between raw stereo capture, AMR-NB file and mono WAV. The work goes in frames
// of 160 samples, 20 ms at 8000 Hz, so the reported length is the number of frames times 20. Both
// converters delete an output they could not complete and leave their input in place.
const char kAmrMagic[] = "#!AMR\n";
// Leaves out the terminating zero of the text, which is not part of the file.
const size_t kMagicLen = 6;
// Bytes after the table-of-contents byte, by frame type (RFC 4867).
const int kFrameBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
// Recordings are bounded: no voice message is longer than ten minutes.
const long kMaxFrames = 10 * 60 * 50;
}  // namespace

bool VoiceFile::encodeRaw(const std::string& rawPath, const std::string& amrPath, unsigned& durationMs) {
    FILE* in = fopen(rawPath.c_str(), "rb");
    if (!in) return false;
    FILE* out = fopen(amrPath.c_str(), "wb");
    if (!out) {
        fclose(in);
        return false;
    }
    // The 0 turns discontinuous transmission off, so pauses are coded as speech frames too.
    void* encoder = Encoder_Interface_init(0);
    // A missing encoder only clears ok, so the closing and removing below serve every outcome.
    bool ok = encoder && fwrite(kAmrMagic, 1, kMagicLen, out) == kMagicLen;
    int16_t stereo[kFrameSamples * 2];
    short mono[kFrameSamples];
    unsigned char frame[64];
    long frames = 0;
    while (ok && frames < kMaxFrames) {
        // One element is 4 bytes, a left and a right sample, so got counts pairs.
        const size_t got = fread(stereo, 4, kFrameSamples, in);
        // An empty capture still succeeds: the output is then just the header and the length 0.
        if (got == 0) break;
        // Keeps the left channel and fills up a short last frame, because the encoder takes 160
        // samples. A capture of 200 pairs gives two frames, the second with 40 samples and 120
        // zeros, and a length of 40 ms.
        for (size_t i = 0; i < kFrameSamples; ++i) mono[i] = i < got ? stereo[i * 2] : 0;
        const int bytes = Encoder_Interface_Encode(encoder, MR122, mono, frame, 0);
        ok = bytes > 0 && fwrite(frame, 1, static_cast<size_t>(bytes), out) == static_cast<size_t>(bytes);
        ++frames;
        if (got < kFrameSamples) break;
    }
    if (encoder) Encoder_Interface_exit(encoder);
    fclose(in);
    ok = (fclose(out) == 0) && ok;
    durationMs = static_cast<unsigned>(frames * 20);
    if (!ok) remove(amrPath.c_str());
    return ok;
}

bool VoiceFile::decodeToWav(const std::string& amrPath, const std::string& wavPath, unsigned& durationMs) {
    FILE* in = fopen(amrPath.c_str(), "rb");
    if (!in) return false;
    char magic[kMagicLen];
    if (fread(magic, 1, kMagicLen, in) != kMagicLen || memcmp(magic, kAmrMagic, kMagicLen) != 0) {
        fclose(in);
        return false;
    }
    std::vector<short> pcm;
    void* decoder = Decoder_Interface_init();
    unsigned char frame[64];
    short samples[kFrameSamples];
    long frames = 0;
    while (decoder && frames < kMaxFrames && fread(frame, 1, 1, in) == 1) {
        // The type sits in bits 3 to 6, and the mask keeps it inside the 16 entries of the table.
        // A first byte of 0x3C gives type 7, so 31 more bytes follow.
        const int type = (frame[0] >> 3) & 0x0f;
        const int bytes = kFrameBytes[type];
        if (type > 8 && type != 15) break;  // not a speech, comfort-noise or no-data frame
        // A frame cut off by the end of the file is dropped, and the sound before it is kept.
        if (bytes > 0 && fread(frame + 1, 1, static_cast<size_t>(bytes), in) != static_cast<size_t>(bytes)) break;
        Decoder_Interface_Decode(decoder, frame, samples, 0);
        pcm.insert(pcm.end(), samples, samples + kFrameSamples);
        ++frames;
    }
    if (decoder) Decoder_Interface_exit(decoder);
    fclose(in);
    // A valid header without a single decoded frame fails as well, before a WAV is created.
    if (!decoder || pcm.empty()) return false;
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(wavPath.c_str(), SFM_WRITE, &info);
    if (!out) return false;
    const sf_count_t written = sf_write_short(out, pcm.data(), static_cast<sf_count_t>(pcm.size()));
    // sf_close stands first so that the file is closed even when too few samples were written.
    const bool ok = sf_close(out) == 0 && written == static_cast<sf_count_t>(pcm.size());
    durationMs = static_cast<unsigned>(frames * 20);
    if (!ok) remove(wavPath.c_str());
    return ok;
}

bool VoiceFile::writeSilence(const std::string& rawPath, unsigned durationMs) {
    FILE* out = fopen(rawPath.c_str(), "wb");
    if (!out) return false;
    const size_t samples = static_cast<size_t>(durationMs) * kRate / 1000;
    std::vector<char> zeros(static_cast<size_t>(kFrameSamples) * 4, 0);
    bool ok = true;
    // Writes whole frames, so the length is rounded up: 30 ms is 240 samples, which takes two
    // frames, or 40 ms.
    for (size_t done = 0; ok && done < samples; done += kFrameSamples) ok = fwrite(zeros.data(), 1, zeros.size(), out) == zeros.size();
    return (fclose(out) == 0) && ok;
}

}  // namespace gotyeapi
