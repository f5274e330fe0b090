// The AMR-NB codec of the native library: 8 kHz 16-bit speech in 160-sample frames to
// AMR storage-format frames and back. Handles are longs (0 = none). A call whose arrays
// are too small throws IllegalArgumentException. One thread per handle.
package com.amr.codec;

public final class Amrcodec {
    static {
        System.loadLibrary("valdor");
    }

    private Amrcodec() {}

    // Mode 0..7 is 4.75 to 12.2 kbit/s; dtx non-zero turns on discontinuous transmission.
    public static native long encodeInit(int dtx, int mode);
    public static native long decodeInit();
    // Required once before the first amrEncode; 1, or -1 for handle 0.
    public static native int enableSoundTouch(int shift, float amount, long encoder);
    // Encodes (samples - 1) / 160 + 1 frames from pcm[offset...] into out[0...], as many as
    // one 300-byte block holds; returns {frames, bytes}.
    public static native short[] amrEncode(short[] pcm, int offset, byte[] out, int samples, int unused, int flush,
                                           long encoder);
    // Decodes up to `frames` whole frames of amr[offset..byteCount) into pcm; returns the
    // samples written, -1 for handle 0.
    public static native int amrDecode(byte[] amr, short[] pcm, int frames, int byteCount, int offset, long decoder);
    public static native int getCurEnergy(long encoder);
    public static native int encodeExit(long encoder);
    public static native int decodeExit(long decoder);
}
