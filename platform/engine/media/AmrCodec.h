// The AMR-NB codec of the engine's media home, as plain C functions over opencore-amr: 8 kHz
// speech in 160-sample frames to AMR storage-format frames and back, with the energy of
// each encoded frame as a level meter. Every call is given the lengths of its arrays and
// never reads or writes past them. The caller owns its handles; one thread per handle.
#pragma once

#include <cstddef>
#include <string>

struct AmrEnc;
struct AmrDec;

extern "C" {
// Null for a mode outside 0..7 (MR475..MR122) or when the codec cannot start.
AmrEnc* amr_create_encoder(int dtx, int mode);
AmrDec* amr_create_decoder(void);
// Clamps shift to -10..10 and amount to -50..100 and gives the encoder a new stage. 1; 0 for null.
int amr_enable_soundtouch(AmrEnc* encoder, int shift, float amount);
// Encodes (samples - 1) / 160 + 1 frames read from pcm[offset...] into out[outOffset...];
// returns {frames, bytes} (kept in the handle until its next call), or null for a null
// handle or arrays too small (see engine::media::amr::encodeBoundsError). Input beyond what one 300-byte
// block holds is not encoded: the frame count says how much was.
const short* amr_encode(AmrEnc* encoder, const short* pcm, size_t pcmLength, int offset, unsigned char* out,
                        size_t outLength, int outOffset, int samples, int ignored, int flush);
// Decodes up to `frames` frames of data[offset..byteCount) into pcm, stopping at the last
// whole frame; returns the samples written, 0 for a null handle or arrays too small.
int amr_decode(AmrDec* decoder, const unsigned char* data, size_t dataLength, int byteCount, short* pcm,
               size_t pcmLength, int frames, int offset);
// Close the codec and free the handle. 1; 0 for null.
int amr_delete_encoder(AmrEnc* encoder);
int amr_delete_decoder(AmrDec* decoder);
// Energy of the last encoded frame, 0..255; 0 for null and before the first frame.
int amr_get_cur_energy(AmrEnc* encoder);
}

namespace engine::media::amr {

constexpr int kFrameSamples = 160;
constexpr int kBlockBytes = 300;

// Payload bytes after the header byte, per frame type 0..15.
int payloadBytes(int frameType);
// The energy measure of one 160-sample frame: the saturating sum of 2·s², shifted right 23.
short frameEnergy(const short* frame);
// Why an encode or decode call may not run on these arrays ("" when it may): the limit
// that the arrays miss, in words.
std::string encodeBoundsError(const AmrEnc* encoder, size_t pcmLength, int offset, size_t outLength, int outOffset,
                              int samples);
std::string decodeBoundsError(const unsigned char* data, size_t dataLength, int byteCount, size_t pcmLength, int frames,
                              int offset);
// Whole frames of data[offset..byteCount) up to `frames`.
int wholeFrames(const unsigned char* data, int byteCount, int frames, int offset);

}  // namespace engine::media::amr
