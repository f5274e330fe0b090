// The AMR-NB bridge over opencore-amr. Each encoded frame is measured before it is handed
// to the codec, which may change its input in place; the codec only ever sees copies in
// fixed frame buffers, so neither side can run past the caller's arrays. One thread per handle.
#include "engine/media/AmrCodec.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/media/VoiceChange.h"

using engine::media::VoiceChange;
namespace amr = engine::media::amr;

// Turns 160-sample speech frames into AMR frames and back, each handle pairing a codec state with
// what must last between calls. Both directions check their bounds first and do nothing when the
// check returns a message. Encoding gathers frames in a local block, directly or through the
// optional voice stage, and copies them out at the end. Decoding walks the frames by the size that
// each header byte implies, using the same walk that the check used.
struct AmrEnc {
    void* state = nullptr;
    std::unique_ptr<VoiceChange> stage;  // none until amr_enable_soundtouch
    int mode = 0;
    short energy = 0;
    // amr_encode returns a pointer to this array, so the caller's view of it ends with the
    // encoder.
    short result[2] = {0, 0};
};

struct AmrDec {
    void* state = nullptr;
};

namespace engine::media::amr {

namespace {
// The largest entry is 31, which with the header byte gives the 32 of kMaxFrameBytes; a zero entry
// means that the header stands alone.
const int kPayload[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};
constexpr int kMaxFrameBytes = 32;

// Rounds up: 160 samples make 1 frame, 161 make 2. Subtracting first avoids the overflow that
// adding 159 could cause near INT_MAX.
int framesFor(int samples) { return samples <= 0 ? 0 : (samples - 1) / kFrameSamples + 1; }
int maxFrameBytes(const AmrEnc* encoder) { return 1 + payloadBytes(encoder->mode); }
// Frames of this call that one output block holds.
int framesInBlock(const AmrEnc* encoder, int samples) {
    // In mode 7 a frame takes up to 32 bytes, so 300 / 32 = 9 frames fit; 1600 samples ask for 10
    // and get 9.
    return std::min(framesFor(samples), kBlockBytes / maxFrameBytes(encoder));
}

// fmt must hold exactly two %lld conversions; the parameters widen int arguments to match. Longer
// text is cut at 159 characters.
std::string format(const char* fmt, long long a, long long b) {
    char text[160];
    snprintf(text, sizeof text, fmt, a, b);
    return text;
}

int32_t saturatingAdd(int32_t a, int32_t b) {
    const int64_t sum = int64_t(a) + int64_t(b);
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : int32_t(sum);
}
}  // namespace

// The mask keeps the index inside the table: a header byte shifted right by 3 can reach 31, and
// its top bit is not part of the type.
int payloadBytes(int frameType) { return kPayload[frameType & 15]; }

short frameEnergy(const short* frame) {
    int32_t total = 0;
    for (int i = 0; i < kFrameSamples; ++i) {
        // A sample of -32768 gives 2^31, one more than int32_t holds, hence the 64-bit product and
        // the clamp.
        const int64_t product = 2 * int64_t(frame[i]) * int64_t(frame[i]);
        total = saturatingAdd(total, product > INT32_MAX ? INT32_MAX : int32_t(product));
    }
    // The saturated total, 2^31 - 1, shifts down to 255, the top of the range. A steady level of
    // 1000 sums to 320,000,000 and gives 38.
    return short(total >> 23);
}

std::string encodeBoundsError(const AmrEnc* encoder, size_t pcmLength, int offset, size_t outLength, int outOffset,
                              int samples) {
    if (offset < 0 || outOffset < 0) return format("offset %lld and output offset %lld may not be negative", offset, outOffset);
    // Counts every frame asked for, even those beyond the block, and a partial last frame in full:
    // 161 samples at offset 0 need 320.
    const long long needed = offset + 1LL * framesFor(samples) * kFrameSamples;
    if (needed > (long long)pcmLength)
        return format("pcm holds %lld samples, offset + frames x 160 needs %lld", (long long)pcmLength, needed);
    const long long bytes = outOffset + 1LL * framesInBlock(encoder, samples) * maxFrameBytes(encoder);
    if (bytes > (long long)outLength)
        return format("out holds %lld bytes, the encoded frames may need %lld", (long long)outLength, bytes);
    return "";
}

int wholeFrames(const unsigned char* data, int byteCount, int frames, int offset) {
    int count = 0;
    long long at = offset;
    while (count < frames && at < byteCount) {
        const int size = 1 + payloadBytes(data[at] >> 3);
        // A frame cut off by byteCount is not counted; one that ends exactly there is.
        if (at + size > byteCount) break;
        at += size;
        ++count;
    }
    return count;
}

std::string decodeBoundsError(const unsigned char* data, size_t dataLength, int byteCount, size_t pcmLength, int frames,
                              int offset) {
    if (frames < 0 || byteCount < 0 || offset < 0)
        return format("frames, byteCount and offset may not be negative (offset %lld, byteCount %lld)", offset, byteCount);
    if ((long long)byteCount > (long long)dataLength)
        return format("amr holds %lld bytes, byteCount is %lld", (long long)dataLength, byteCount);
    // wholeFrames reads data up to byteCount, so it may run only after the checks above have
    // passed.
    const long long needed = 1LL * wholeFrames(data, byteCount, frames, offset) * kFrameSamples;
    if (needed > (long long)pcmLength)
        return format("pcm holds %lld samples, the frames need %lld", (long long)pcmLength, needed);
    return "";
}

}  // namespace engine::media::amr

extern "C" {

AmrEnc* amr_create_encoder(int dtx, int mode) {
    if (mode < MR475 || mode > MR122) return nullptr;
    auto encoder = std::make_unique<AmrEnc>();
    encoder->state = Encoder_Interface_init(dtx ? 1 : 0);
    if (!encoder->state) return nullptr;
    encoder->mode = mode;
    return encoder.release();
}

AmrDec* amr_create_decoder(void) {
    auto decoder = std::make_unique<AmrDec>();
    decoder->state = Decoder_Interface_init();
    return decoder->state ? decoder.release() : nullptr;
}

int amr_enable_soundtouch(AmrEnc* encoder, int shift, float amount) {
    if (!encoder) return 0;
    // Replacing the stage also discards any sound that the old one still held.
    encoder->stage = std::make_unique<VoiceChange>(shift, amount);
    return 1;
}

const short* amr_encode(AmrEnc* encoder, const short* pcm, size_t pcmLength, int offset, unsigned char* out,
                        size_t outLength, int outOffset, int samples, int, int flush) {
    if (!encoder) return nullptr;
    // A refused call leaves the energy and the result of the previous call as they were.
    if (!amr::encodeBoundsError(encoder, pcmLength, offset, outLength, outOffset, samples).empty()) return nullptr;
    unsigned char block[amr::kBlockBytes];
    int used = 0;
    int frames = 0;
    short frame[amr::kFrameSamples];
    auto encodeFrame = [&](short* speech) {
        encoder->energy = amr::frameEnergy(speech);  // before the codec touches it
        unsigned char coded[amr::kMaxFrameBytes + 32];
        const int n = Encoder_Interface_Encode(encoder->state, Mode(encoder->mode), speech, coded, 0);
        // Frames without output, or that would not fit in the block, are left out of both counts,
        // so frames and bytes always match what the block holds.
        if (n <= 0 || used + n > amr::kBlockBytes) return;
        coded[0] |= 0x04;  // the quality bit
        memcpy(block + used, coded, size_t(n));
        used += n;
        ++frames;
    };
    const int count = amr::framesInBlock(encoder, samples);
    for (int i = 0; i < count; ++i) {
        const short* input = pcm + offset + size_t(i) * amr::kFrameSamples;
        if (!encoder->stage) {
            memcpy(frame, input, sizeof frame);
            encodeFrame(frame);
            continue;
        }
        encoder->stage->put(input, amr::kFrameSamples);
        // The stage keeps samples between rounds and calls, so one input frame may yield no frame,
        // one or several; the count returned can differ from the frames read.
        while (encoder->stage->available() >= size_t(amr::kFrameSamples)) {
            encoder->stage->take(frame, amr::kFrameSamples);
            encodeFrame(frame);
        }
        encoder->stage->compact();
    }
    if (flush == 1 && encoder->stage && encoder->stage->available() > 0) {
        // Fewer than 160 samples are left after the loop. Zeroing first makes the places that take
        // does not fill silent instead of repeating old speech.
        std::fill(frame, frame + amr::kFrameSamples, short(0));
        encoder->stage->take(frame, amr::kFrameSamples);
        encodeFrame(frame);
    }
    // An empty output array may have no storage at all: copy only what there is.
    if (used > 0) memcpy(out + outOffset, block, size_t(used));
    encoder->result[0] = short(frames);
    encoder->result[1] = short(used);
    return encoder->result;
}

int amr_decode(AmrDec* decoder, const unsigned char* data, size_t dataLength, int byteCount, short* pcm,
               size_t pcmLength, int frames, int offset) {
    if (!decoder || frames <= 0 || byteCount <= 0) return 0;
    if (!amr::decodeBoundsError(data, dataLength, byteCount, pcmLength, frames, offset).empty()) return 0;
    // The check used this same count, so pcm has room for each frame decoded below.
    const int count = amr::wholeFrames(data, byteCount, frames, offset);
    size_t at = size_t(offset);
    for (int i = 0; i < count; ++i) {
        // The codec reads a whole frame of its own idea of the size; it gets a padded copy.
        unsigned char coded[amr::kMaxFrameBytes] = {};
        const size_t size = 1 + size_t(amr::payloadBytes(data[at] >> 3));
        // size is at most 1 + 31 = 32, the length of coded, and wholeFrames has established that
        // these bytes lie before byteCount.
        memcpy(coded, data + at, size);
        Decoder_Interface_Decode(decoder->state, coded, pcm + size_t(i) * amr::kFrameSamples, 0);
        at += size;
    }
    return count * amr::kFrameSamples;
}

int amr_delete_encoder(AmrEnc* encoder) {
    if (!encoder) return 0;
    // The codec state is reached only through the handle, so it has to be closed before the handle
    // is freed.
    Encoder_Interface_exit(encoder->state);
    delete encoder;
    return 1;
}

int amr_delete_decoder(AmrDec* decoder) {
    if (!decoder) return 0;
    Decoder_Interface_exit(decoder->state);
    delete decoder;
    return 1;
}

int amr_get_cur_energy(AmrEnc* encoder) { return encoder ? encoder->energy : 0; }

}  // extern "C"
