// The native methods of com.amr.codec.Amrcodec over the engine's AMR codec. Arrays are copied in
// and out through JNI regions, and a call whose arrays miss a limit throws
// IllegalArgumentException naming it instead of running. Handles travel as longs.
// Whatever Java thread calls; one thread per handle.
#include <jni.h>

#include <string>
#include <vector>

#include "engine/media/AmrCodec.h"

namespace {

namespace amr = engine::media::amr;

// The cast through intptr_t keeps the pointer's width right: a 32-bit pointer widens to the 64-bit
// jlong and narrows back unchanged.
AmrEnc* encoderOf(jlong handle) { return reinterpret_cast<AmrEnc*>(static_cast<intptr_t>(handle)); }
AmrDec* decoderOf(jlong handle) { return reinterpret_cast<AmrDec*>(static_cast<intptr_t>(handle)); }
jlong handleOf(void* pointer) { return static_cast<jlong>(reinterpret_cast<intptr_t>(pointer)); }

// ThrowNew only leaves the exception pending and native code runs on, so callers return straight
// after this; Java then sees the exception, not the returned value. If FindClass fails, its own
// error is already pending and is left to stand.
void throwIllegalArgument(JNIEnv* env, const std::string& message) {
    jclass type = env->FindClass("java/lang/IllegalArgumentException");
    if (type) env->ThrowNew(type, message.c_str());
}

// A null array counts as length 0, because GetArrayLength must not be given null; the limit checks
// then judge it like an empty one.
size_t lengthOf(JNIEnv* env, jarray array) { return array ? size_t(env->GetArrayLength(array)) : 0; }

// When the allocation fails the result is null with an OutOfMemoryError pending, so the fill is
// skipped and the null goes back to Java.
jshortArray pair(JNIEnv* env, jshort frames, jshort bytes) {
    jshortArray result = env->NewShortArray(2);
    const jshort values[2] = {frames, bytes};
    if (result) env->SetShortArrayRegion(result, 0, 2, values);
    return result;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_amr_codec_Amrcodec_encodeInit(JNIEnv*, jclass, jint dtx, jint mode) {
    return handleOf(amr_create_encoder(dtx, mode));
}

JNIEXPORT jlong JNICALL Java_com_amr_codec_Amrcodec_decodeInit(JNIEnv*, jclass) {
    return handleOf(amr_create_decoder());
}

JNIEXPORT jint JNICALL Java_com_amr_codec_Amrcodec_enableSoundTouch(JNIEnv*, jclass, jint shift, jfloat amount,
                                                                    jlong encoder) {
    // A zero handle answers -1 without reaching the codec.
    return encoder ? amr_enable_soundtouch(encoderOf(encoder), shift, amount) : -1;
}

JNIEXPORT jshortArray JNICALL Java_com_amr_codec_Amrcodec_amrEncode(JNIEnv* env, jclass, jshortArray pcm, jint offset,
                                                                    jbyteArray out, jint samples, jint ignored,
                                                                    jint flush, jlong encoder) {
    if (!encoder) return pair(env, 0, 0);
    AmrEnc* enc = encoderOf(encoder);
    const size_t pcmLength = lengthOf(env, pcm);
    const size_t outLength = lengthOf(env, out);
    // Checked against the real array lengths before any copy or encoding, since amr_encode works
    // on plain buffers sized from them.
    const std::string error = amr::encodeBoundsError(enc, pcmLength, offset, outLength, 0, samples);
    if (!error.empty()) {
        throwIllegalArgument(env, "amrEncode: " + error);
        return nullptr;
    }
    // The whole array is copied, not just the part from `offset`, because amr_encode applies the
    // offset itself.
    std::vector<jshort> input(pcmLength);
    if (pcmLength) env->GetShortArrayRegion(pcm, 0, jsize(pcmLength), input.data());
    std::vector<unsigned char> output(outLength);
    const short* result =
        amr_encode(enc, input.data(), pcmLength, offset, output.data(), outLength, 0, samples, ignored, flush);
    if (!result) return pair(env, 0, 0);
    // Only the bytes produced go back: a result of {2, 64} overwrites out[0] to out[63] and leaves
    // the rest of the Java array as it was.
    if (result[1] > 0) env->SetByteArrayRegion(out, 0, result[1], reinterpret_cast<const jbyte*>(output.data()));
    return pair(env, result[0], result[1]);
}

JNIEXPORT jint JNICALL Java_com_amr_codec_Amrcodec_amrDecode(JNIEnv* env, jclass, jbyteArray amr, jshortArray pcm,
                                                             jint frames, jint byteCount, jint offset, jlong decoder) {
    if (!decoder) return -1;
    // Answered before either array is looked at, so a call with nothing to decode may pass null
    // arrays.
    if (frames == 0 || byteCount == 0) return 0;
    const size_t amrLength = lengthOf(env, amr);
    // Must come before the buffer is made: a negative count turned into size_t would ask for an
    // enormous vector. A count of 40 for a 32-byte array throws here.
    if (byteCount < 0 || size_t(byteCount) > amrLength) {
        throwIllegalArgument(env, "amrDecode: amr holds " + std::to_string(amrLength) + " bytes, byteCount is " +
                                      std::to_string(byteCount));
        return 0;
    }
    std::vector<unsigned char> data(static_cast<size_t>(byteCount));
    env->GetByteArrayRegion(amr, 0, byteCount, reinterpret_cast<jbyte*>(data.data()));
    const size_t pcmLength = lengthOf(env, pcm);
    // This check takes the copied bytes as well as the lengths, so it can only run after the copy
    // above.
    const std::string error = amr::decodeBoundsError(data.data(), data.size(), byteCount, pcmLength, frames, offset);
    if (!error.empty()) {
        throwIllegalArgument(env, "amrDecode: " + error);
        return 0;
    }
    std::vector<jshort> output(pcmLength);
    const int written = amr_decode(decoderOf(decoder), data.data(), data.size(), byteCount, output.data(), pcmLength,
                                   frames, offset);
    // Zero and negative results copy nothing and are returned to Java unchanged.
    if (written > 0) env->SetShortArrayRegion(pcm, 0, written, output.data());
    return written;
}

JNIEXPORT jint JNICALL Java_com_amr_codec_Amrcodec_getCurEnergy(JNIEnv*, jclass, jlong encoder) {
    return amr_get_cur_energy(encoderOf(encoder));
}

// Java's copy of the handle keeps its value after this call, so the caller must drop it and not
// pass it in again.
JNIEXPORT jint JNICALL Java_com_amr_codec_Amrcodec_encodeExit(JNIEnv*, jclass, jlong encoder) {
    return encoder ? amr_delete_encoder(encoderOf(encoder)) : -1;
}

JNIEXPORT jint JNICALL Java_com_amr_codec_Amrcodec_decodeExit(JNIEnv*, jclass, jlong decoder) {
    return decoder ? amr_delete_decoder(decoderOf(decoder)) : -1;
}

}  // extern "C"
