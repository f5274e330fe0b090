// The AMR bridge through its C functions and through the real JVM calling the native
// methods of com.amr.codec.Amrcodec: frame sizes, energy, the pass-through stage, the
// bounds of every array, and speech through encode and decode at 12.2 kbit/s.
#include <gtest/gtest.h>
#include <jni.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/SpeechFiles.h"
#include "support/TestSupport.h"
#include "engine/media/AmrCodec.h"
#include "engine/media/AmrFile.h"
#include "engine/media/VoiceChange.h"

using namespace testing_support;
using engine::media::VoiceChange;

namespace {

// The mode index doubles as the frame type in each frame's header byte: 7 shifted left by 3 is
// 0x38, and the quality bit 0x04 makes it the 0x3C the tests look for.
constexpr int kMR122 = 7;

// A wave that changes sign every 20 samples, so one period is 40 samples, 200 Hz at 8 kHz. It
// starts on the negative half: samples 0 to 19 are -amplitude, 20 to 39 are +amplitude.
std::vector<short> square(int samples, short amplitude) {
    std::vector<short> out(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) out[size_t(i)] = (i / 20) % 2 ? amplitude : short(-amplitude);
    return out;
}

// What one encode call gave. Both counts stay at -1 when amr_encode returns null, which keeps a
// refusal apart from a valid result of 0 frames and 0 bytes.
struct Encoded {
    int frames = -1, bytes = -1;
    std::vector<unsigned char> out;
};

// Passes the vector's real size as the pcm bound and `samples` as the amount wanted, so a test can
// ask for more than the array holds. outLength is both the size of the buffer and the limit told
// to the codec.
Encoded encodeC(AmrEnc* enc, const std::vector<short>& pcm, int samples, size_t outLength = 300) {
    Encoded e;
    // The filler shows which bytes were written. `out` is not cut down to `bytes` afterwards, so
    // callers can look past the last frame.
    e.out.assign(outLength, 0xEE);
    const short* r = amr_encode(enc, pcm.data(), pcm.size(), 0, e.out.data(), outLength, 0, samples, 0, 0);
    if (r) {
        e.frames = r[0];
        e.bytes = r[1];
    }
    return e;
}

// A started frame counts as a whole one: 161 samples give (161 + 159) / 160 = 2 frames, and 2 x 32
// = 64 bytes. The same encoder serves all the cases, which is fine because only sizes and header
// bytes are compared, not the coded speech.
TEST(AmrC, FramesAtTwelvePointTwoAreThirtyTwoBytesWithTheQualityBit) {
    AmrEnc* enc = amr_create_encoder(0, kMR122);
    ASSERT_NE(nullptr, enc);
    ASSERT_EQ(1, amr_enable_soundtouch(enc, 0, 0.0f));
    const std::vector<short> pcm = square(320, 8000);
    struct Case {
        int samples, frames, bytes;
    } cases[] = {{320, 2, 64}, {161, 2, 64}, {1, 1, 32}, {160, 1, 32}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        Encoded e = encodeC(enc, pcm, c.samples);
        EXPECT_EQ(c.frames, e.frames);
        EXPECT_EQ(c.bytes, e.bytes);
        for (int f = 0; f < e.frames; ++f) EXPECT_EQ(0x3C, e.out[size_t(f) * 32]);  // type 7, quality bit
        // For zero samples this looks at out[0], so a call that encodes nothing must also write
        // nothing.
        EXPECT_EQ(0xEE, e.out[size_t(e.bytes)]);  // nothing written past the frames
    }
    EXPECT_EQ(1, amr_delete_encoder(enc));
}

// The energy is the sum of the squared samples shifted right by 23 and capped at 255. Constant
// 1000 gives 160,000,000 >> 23 = 19. A frame of -32768 gives 2^30 x 160 >> 23 = 20480, which is
// capped; its sum does not fit in 32 bits.
TEST(AmrC, EnergyOfTheLastFrame) {
    struct Case {
        const char* what;
        std::vector<short> frame;
        int energy;
    } cases[] = {
        {"silence", std::vector<short>(160, 0), 0},
        {"full-scale square", square(160, 32767), 255},
        {"most negative", std::vector<short>(160, -32768), 255},
        {"constant 1000", std::vector<short>(160, 1000), int((2LL * 1000 * 1000 * 160) >> 23)},
    };
    AmrEnc* enc = amr_create_encoder(0, kMR122);
    amr_enable_soundtouch(enc, 0, 0.0f);
    // Before the first encode there is no frame to measure, and the energy reads 0.
    EXPECT_EQ(0, amr_get_cur_energy(enc));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly one frame per case, since the value belongs to the last frame. The quiet 1000
        // case comes after two at 255, so an energy that added up or held its peak would fail
        // there.
        ASSERT_EQ(1, encodeC(enc, c.frame, 160).frames);
        EXPECT_EQ(c.energy, amr_get_cur_energy(enc));
    }
    amr_delete_encoder(enc);
}

// The settings are held to -10..10 for the shift and -50..100 for the amount. The second half
// shows that even settings at their limits leave the encoded bytes the same as with neutral ones.
TEST(AmrC, TheStageClampsItsSettingsAndLeavesTheSoundAlone) {
    VoiceChange stage(20, 500.0f);
    EXPECT_EQ(10, stage.shift());
    EXPECT_FLOAT_EQ(100.0f, stage.amount());
    VoiceChange low(-20, -500.0f);
    EXPECT_EQ(-10, low.shift());
    EXPECT_FLOAT_EQ(-50.0f, low.amount());

    // 1440 samples are nine frames, 288 bytes, the most that fits the 300-byte buffer; a tenth
    // frame would need 320.
    const std::vector<short> pcm = square(1440, 12000);
    AmrEnc* plain = amr_create_encoder(0, kMR122);
    // Two separate encoders are needed because the codec carries state from frame to frame.
    // Encoding the same sound twice with one encoder could give different bytes without any change
    // from the stage.
    AmrEnc* shifted = amr_create_encoder(0, kMR122);
    amr_enable_soundtouch(plain, 0, 0.0f);
    amr_enable_soundtouch(shifted, 20, 500.0f);
    Encoded a = encodeC(plain, pcm, 1440), b = encodeC(shifted, pcm, 1440);
    // Compares the whole 300-byte buffers, the 12 filler bytes after the ninth frame included.
    EXPECT_EQ(a.out, b.out);
    amr_delete_encoder(plain);
    amr_delete_encoder(shifted);
}

TEST(AmrC, DecodeMovesOneByteForNoDataFramesAndStopsAtTheLastWholeFrame) {
    AmrDec* dec = amr_create_decoder();
    std::vector<short> pcm(160 * 4, 1);
    // 0x7C is frame type 15, no data: 15 x 8 + 4 = 124. Such a frame is its header byte alone but
    // still stands for 20 ms of sound, so three bytes decode to 3 x 160 = 480 samples.
    const unsigned char noData[] = {0x7C, 0x7C, 0x7C};
    EXPECT_EQ(480, amr_decode(dec, noData, 3, 3, pcm.data(), pcm.size(), 3, 0));

    AmrEnc* enc = amr_create_encoder(0, kMR122);
    amr_enable_soundtouch(enc, 0, 0.0f);
    Encoded two = encodeC(enc, square(320, 8000), 320);
    ASSERT_EQ(64, two.bytes);
    // byteCount is where the data ends, counted from the start of the array, so the offset uses
    // part of it up: 64 bytes from offset 32 leave one frame. Of 50 bytes, 32 make a frame and the
    // other 18 are dropped; 31 bytes hold no whole frame. The frame count is an upper limit only.
    struct Case {
        int byteCount, frames, offset, samples;
    } cases[] = {{64, 2, 0, 320}, {50, 2, 0, 160}, {31, 2, 0, 0}, {64, 1, 0, 160}, {64, 2, 32, 160}, {64, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.byteCount) + " bytes, " + std::to_string(c.frames) + " frames, offset " +
                     std::to_string(c.offset));
        EXPECT_EQ(c.samples, amr_decode(dec, two.out.data(), two.out.size(), c.byteCount, pcm.data(), pcm.size(),
                                        c.frames, c.offset));
    }
    amr_delete_encoder(enc);
    amr_delete_decoder(dec);
}

TEST(AmrC, NoArrayIsReadOrWrittenPastItsLength) {
    AmrEnc* enc = amr_create_encoder(0, kMR122);
    amr_enable_soundtouch(enc, 0, 0.0f);
    const std::vector<short> pcm = square(1600, 8000);
    // Ten frames do not fit one 300-byte block: nine are encoded and counted.
    Encoded ten = encodeC(enc, pcm, 1600);
    // Too many samples for one block is not an error: the call encodes what fits and reports it,
    // so a caller must go by the returned frame count and not by the samples it asked for.
    EXPECT_EQ(9, ten.frames);
    EXPECT_EQ(288, ten.bytes);
    // pcm shorter than the frames it would read, out shorter than the frames.
    EXPECT_EQ(-1, encodeC(enc, std::vector<short>(161, 0), 161).frames);
    // An outLength too small for the frames wanted is refused outright instead of being cut to
    // fit. Two frames need 64 bytes, so 63 gives null, seen here as the -1 that Encoded starts
    // with, and 64 succeeds.
    EXPECT_EQ(-1, encodeC(enc, pcm, 320, 63).frames);
    EXPECT_EQ(2, encodeC(enc, pcm, 320, 64).frames);
    // A negative pcm offset is refused. ten.out is only lent as the output array here; the decodes
    // below still read the frames it holds.
    EXPECT_EQ(nullptr, amr_encode(enc, pcm.data(), pcm.size(), -1, ten.out.data(), 300, 0, 160, 0, 0));

    AmrDec* dec = amr_create_decoder();
    std::vector<short> out(320);
    // The first 64 bytes of ten.out are two whole frames. Each of the first two calls breaks one
    // bound by a single unit and gets 0 samples, not a shorter result; the third keeps both bounds
    // and gets all 320.
    EXPECT_EQ(0, amr_decode(dec, ten.out.data(), 64, 65, out.data(), out.size(), 2, 0));   // byteCount past data
    EXPECT_EQ(0, amr_decode(dec, ten.out.data(), 64, 64, out.data(), 319, 2, 0));          // pcm too small
    EXPECT_EQ(320, amr_decode(dec, ten.out.data(), 64, 64, out.data(), out.size(), 2, 0));
    amr_delete_encoder(enc);
    amr_delete_decoder(dec);
}

// The valid modes are 0 to 7, so 8 and -1 are the nearest bad ones on either side. Functions that
// return a pointer fail with null, the others with 0.
TEST(AmrC, NullHandlesAndBadModesGiveTheFailureValues) {
    short pcm[160] = {};
    unsigned char out[300];
    EXPECT_EQ(nullptr, amr_create_encoder(0, 8));
    EXPECT_EQ(nullptr, amr_create_encoder(0, -1));
    EXPECT_EQ(0, amr_enable_soundtouch(nullptr, 0, 0));
    EXPECT_EQ(nullptr, amr_encode(nullptr, pcm, 160, 0, out, 300, 0, 160, 0, 0));
    EXPECT_EQ(0, amr_decode(nullptr, out, 300, 300, pcm, 160, 1, 0));
    EXPECT_EQ(0, amr_get_cur_energy(nullptr));
    EXPECT_EQ(0, amr_delete_encoder(nullptr));
    EXPECT_EQ(0, amr_delete_decoder(nullptr));
}

// The signal-to-noise ratio of `out` against `in`, at the codec delay that suits best.
double snrDb(const std::vector<short>& in, const std::vector<short>& out, int& bestLag) {
    // Lower than any finite ratio expected, so the first usable lag replaces it.
    double best = -1e9;
    // Tries delays of 0 to 399 samples, just under 50 ms at 8 kHz.
    for (int lag = 0; lag < 400; ++lag) {
        double signal = 0, noise = 0;
        // Only the part where both signals exist is summed, and signal and noise cover the same
        // samples, so a longer lag with a shorter overlap is still a fair ratio.
        for (size_t i = 0; i + size_t(lag) < out.size() && i < in.size(); ++i) {
            const double d = double(in[i]) - out[i + size_t(lag)];
            signal += double(in[i]) * in[i];
            noise += d * d;
        }
        // Noise at a quarter of the signal's power gives 10 x log10(4), about 6 dB. If the overlap
        // is silent in both, 0 / 0 is NaN, which fails the comparison below, and that lag is
        // passed over.
        const double snr = 10 * std::log10(signal / noise);
        if (snr > best) {
            best = snr;
            bestLag = lag;
        }
    }
    return best;
}

TEST(AmrC, SpeechSurvivesTheRoundTripAtTwelvePointTwo) {
    TempDir dir;
    ASSERT_TRUE(speechFiles::writeSpokenWav(dir / "p.wav", "The quick brown fox jumps over the lazy dog"));
    std::vector<short> speech = speechFiles::readAt8k(dir / "p.wav");
    // Cuts the speech to whole frames, for example 20100 samples to 125 x 160 = 20000. Otherwise
    // the last frame would be padded and the decoded length could not equal the input length
    // checked after the loop.
    speech.resize(speech.size() / 160 * 160);
    AmrEnc* enc = amr_create_encoder(0, kMR122);
    amr_enable_soundtouch(enc, 0, 0.0f);
    AmrDec* dec = amr_create_decoder();
    std::vector<short> decoded;
    // Each step is nine frames, which fit the 300-byte block. One encoder and one decoder run
    // through the whole clip, because their state must carry over from block to block for the
    // sound to join up.
    for (size_t at = 0; at < speech.size(); at += 1440) {
        const int samples = int(std::min<size_t>(1440, speech.size() - at));
        unsigned char out[300];
        const short* r = amr_encode(enc, speech.data(), speech.size(), int(at), out, sizeof out, 0, samples, 0, 0);
        ASSERT_NE(nullptr, r);
        ASSERT_EQ((samples + 159) / 160, r[0]);
        std::vector<short> pcm(size_t(r[0]) * 160);
        // r[1] bounds the input and r[0] the frames, so the decoder sees just what this block
        // produced and not the unused tail of `out`.
        ASSERT_EQ(int(pcm.size()), amr_decode(dec, out, sizeof out, r[1], pcm.data(), pcm.size(), r[0], 0));
        decoded.insert(decoded.end(), pcm.begin(), pcm.end());
    }
    ASSERT_EQ(speech.size(), decoded.size());
    int lag = 0;
    // snrDb finds the codec's delay itself and reports it in `lag`. The limit of 5.0 dB below lies
    // between the two measured figures, so an encoder that ran at 4.75 kbit/s instead of 12.2
    // would fail.
    const double snr = snrDb(speech, decoded, lag);
    // Measured here: 5.9 dB at 12.2 kbit/s, 4.5 dB at 4.75 (the codec filters and shapes
    // the waveform, so a waveform SNR stays low even when the speech is clear).
    EXPECT_GT(snr, 5.0) << "at a delay of " << lag;
    amr_delete_encoder(enc);
    amr_delete_decoder(dec);
}

// The file forms: a raw recording (left channel) to an AMR file and back to a WAV file.
TEST(AmrFile, ARawRecordingBecomesAnAmrFileAndDecodesBackToTheSpeech) {
    TempDir dir;
    ASSERT_TRUE(speechFiles::writeSpokenWav(dir / "p.wav", "Seven silver swans"));
    std::vector<short> speech = speechFiles::readAt8k(dir / "p.wav");
    // Ends the clip 37 samples into a frame, whatever its length was, so the last frame is short
    // by 160 - 37 = 123 samples.
    speech.resize(speech.size() / 160 * 160 + 37);  // the last frame is a part, padded with silence
    ASSERT_TRUE(speechFiles::writeRaw(dir / "p.raw", speech));
    // The whole frames plus the padded one. With 16037 samples that is 101 frames, 2020 ms at 20
    // ms a frame, and a file of 6 + 101 x 32 = 3238 bytes.
    const size_t frames = speech.size() / 160 + 1;

    unsigned ms = 0;
    ASSERT_TRUE(engine::media::AmrFile::encodeRaw(dir / "p.raw", dir / "p.amr", ms));
    EXPECT_EQ(frames * 20, ms);
    const std::string amr = readFile(dir / "p.amr");
    EXPECT_EQ("#!AMR\n", amr.substr(0, 6));
    ASSERT_EQ(6 + frames * 32, amr.size());
    for (size_t f = 0; f < frames; ++f) ASSERT_EQ(0x3C, (unsigned char)amr[6 + f * 32]) << "frame " << f;

    // Cleared so that the check after decoding sees a value set by decodeToWav and not the one
    // left by encodeRaw.
    ms = 0;
    ASSERT_TRUE(engine::media::AmrFile::decodeToWav(dir / "p.amr", dir / "p.out.wav", ms));
    EXPECT_EQ(frames * 20, ms);
    const std::vector<short> decoded = speechFiles::readAt8k(dir / "p.out.wav");
    // The padding is decoded as well, so the WAV file is 123 samples longer than the speech that
    // went in.
    EXPECT_EQ(frames * 160, decoded.size());
    EXPECT_GT(speechFiles::bestCorrelation(speech, decoded, 400), 0.7);
}

TEST(AmrFile, FilesThatCannotBeReadOrAreNoAmrFail) {
    TempDir dir;
    // This header matches the narrow-band one for five characters and differs only where the line
    // break should be, so a check of "#!AMR" alone would let it through.
    writeFile(dir / "no.amr", "#!AMR-WB\n not narrow band");
    writeFile(dir / "empty.amr", "#!AMR\n");
    // The length of 7 covers the six header characters and one frame header. 0x4C is 9 x 8 + 4,
    // frame type 9.
    writeFile(dir / "damaged.amr", std::string("#!AMR\n\x4C", 7));  // frame type 9 is no speech
    unsigned ms = 0;
    EXPECT_FALSE(engine::media::AmrFile::encodeRaw(dir / "missing.raw", dir / "m.amr", ms));
    // A failed encode leaves no output file behind.
    EXPECT_FALSE(exists(dir / "m.amr"));
    // The input can be read here; it is the output's directory that does not exist.
    EXPECT_FALSE(engine::media::AmrFile::encodeRaw(dir / "no.amr", dir / "nodir/m.amr", ms));
    for (const char* name : {"missing.amr", "no.amr", "empty.amr", "damaged.amr"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(engine::media::AmrFile::decodeToWav(dir / name, dir / "out.wav", ms));
        EXPECT_FALSE(exists(dir / "out.wav"));
    }
}

// --- the same service through the JVM ---

class AmrJava : public ::testing::Test {
protected:
    // Starts the JVM on first use and keeps it for the whole process, since JNI does not support
    // creating a second one. The JNIEnv belongs to the thread that made it, so the tests must run
    // on that same thread. If the start fails, null is kept and each later test stops in SetUp.
    static JNIEnv* env() {
        static JNIEnv* made = [] {
            // Static because the option strings point into this text and do not own it.
            static std::string cp = std::string("-Djava.class.path=") + VALDOR_JAVA_CLASSES;
            static std::string lp = std::string("-Djava.library.path=") + VALDOR_LIB_DIR;
            JavaVMOption options[3] = {};
            options[0].optionString = const_cast<char*>(cp.c_str());
            options[1].optionString = const_cast<char*>(lp.c_str());
            // Tells the JVM to make less use of operating system signals, leaving them to the test
            // process.
            options[2].optionString = const_cast<char*>("-Xrs");
            JavaVMInitArgs args{};
            args.version = JNI_VERSION_1_8;
            args.nOptions = 3;
            args.options = options;
            JavaVM* vm = nullptr;
            JNIEnv* e = nullptr;
            return JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&e), &args) == JNI_OK ? e : nullptr;
        }();
        return made;
    }
    void SetUp() override {
        e = env();
        ASSERT_NE(nullptr, e);
        codec = e->FindClass("com/amr/codec/Amrcodec");
        ASSERT_NE(nullptr, codec);
    }
    // The signature must match the Java declaration exactly, or JNI returns null and leaves an
    // exception pending. In these strings J is the long that carries the native handle, [S a short
    // array and [B a byte array.
    jmethodID method(const char* name, const char* sig) { return e->GetStaticMethodID(codec, name, sig); }
    jlong encodeInit(int dtx, int mode) { return e->CallStaticLongMethod(codec, method("encodeInit", "(II)J"), dtx, mode); }
    jlong decodeInit() { return e->CallStaticLongMethod(codec, method("decodeInit", "()J")); }
    jint enableSoundTouch(int shift, float amount, jlong h) {
        return e->CallStaticIntMethod(codec, method("enableSoundTouch", "(IFJ)I"), shift, amount, h);
    }
    jshortArray shorts(const std::vector<short>& v) {
        jshortArray a = e->NewShortArray(jsize(v.size()));
        e->SetShortArrayRegion(a, 0, jsize(v.size()), v.data());
        return a;
    }
    // {frames, bytes}, or {} when Java threw; the exception's message goes to `thrown`.
    std::vector<short> amrEncode(jshortArray pcm, int offset, jbyteArray out, int samples, jlong h) {
        auto r = static_cast<jshortArray>(e->CallStaticObjectMethod(
            codec, method("amrEncode", "([SI[BIIIJ)[S"), pcm, offset, out, samples, 0, 0, h));
        // Must come before `r` is used: after a throw there is no result array, and most JNI calls
        // are not allowed while an exception is pending.
        if (caught()) return {};
        std::vector<short> v(2);
        e->GetShortArrayRegion(r, 0, 2, v.data());
        return v;
    }
    jint amrDecode(jbyteArray amr, jshortArray pcm, int frames, int byteCount, int offset, jlong h) {
        jint r = e->CallStaticIntMethod(codec, method("amrDecode", "([B[SIIIJ)I"), amr, pcm, frames, byteCount, offset, h);
        // -99 marks a throw. It cannot be mistaken for a sample count or for the -1 that a zero
        // handle gives.
        return caught() ? -99 : r;
    }
    jint call(const char* name, jlong h) { return e->CallStaticIntMethod(codec, method(name, "(J)I"), h); }
    // Takes a pending exception off the JVM and keeps its message in `thrown`. The message is
    // emptied first, so after a call that did not throw no old text is left to satisfy a check. A
    // type other than IllegalArgumentException fails the test, but the message is still read.
    bool caught() {
        thrown.clear();
        jthrowable t = e->ExceptionOccurred();
        if (!t) return false;
        // Cleared before the lookups below, which JNI does not allow while an exception is
        // pending.
        e->ExceptionClear();
        jclass type = e->GetObjectClass(t);
        jclass iae = e->FindClass("java/lang/IllegalArgumentException");
        EXPECT_TRUE(e->IsInstanceOf(t, iae));
        auto message = static_cast<jstring>(
            e->CallObjectMethod(t, e->GetMethodID(type, "getMessage", "()Ljava/lang/String;")));
        const char* text = message ? e->GetStringUTFChars(message, nullptr) : nullptr;
        thrown = text ? text : "";
        if (text) e->ReleaseStringUTFChars(message, text);
        return true;
    }

    JNIEnv* e = nullptr;
    jclass codec = nullptr;
    std::string thrown;
};

TEST_F(AmrJava, EncodesDecodesAndMeasuresThroughTheNativeMethods) {
    jlong enc = encodeInit(0, kMR122);
    ASSERT_NE(0, enc);
    EXPECT_EQ(1, enableSoundTouch(20, 500.0f, enc));
    jbyteArray out = e->NewByteArray(300);
    EXPECT_EQ((std::vector<short>{2, 64}), amrEncode(shorts(square(320, 32767)), 0, out, 320, enc));
    EXPECT_EQ(255, call("getCurEnergy", enc));
    // Silence replaces the loud frames in `out`, and the energy falls from 255 to 0. The 161
    // samples still fill two frames, so the decodes below have 64 bytes to read.
    EXPECT_EQ((std::vector<short>{2, 64}), amrEncode(shorts(std::vector<short>(320, 0)), 0, out, 161, enc));
    EXPECT_EQ(0, call("getCurEnergy", enc));

    jlong dec = decodeInit();
    ASSERT_NE(0, dec);
    jshortArray pcm = e->NewShortArray(320);
    EXPECT_EQ(320, amrDecode(out, pcm, 2, 64, 0, dec));
    EXPECT_EQ(160, amrDecode(out, pcm, 2, 40, 0, dec));  // the second frame is cut off
    EXPECT_EQ(0, amrDecode(out, pcm, 0, 64, 0, dec));
    EXPECT_EQ(0, amrDecode(out, pcm, 2, 0, 0, dec));
    EXPECT_EQ(1, call("encodeExit", enc));
    EXPECT_EQ(1, call("decodeExit", dec));
}

// Each case breaks one limit: 50 + 160 = 210 samples from a pcm of 200, two frames of 64 bytes
// into 40, 11 bytes from 10, and two decoded frames of 320 samples into 200. The message must name
// the length the array really has.
TEST_F(AmrJava, ArraysTooSmallThrowNamingTheLimit) {
    jlong enc = encodeInit(0, kMR122);
    enableSoundTouch(0, 0.0f, enc);
    jlong dec = decodeInit();
    struct Case {
        const char* what;
        std::function<void()> callIt;
        const char* named;
    } cases[] = {
        {"pcm short of offset + frames x 160",
         [&] { amrEncode(shorts(std::vector<short>(200, 0)), 50, e->NewByteArray(300), 160, enc); }, "pcm holds 200"},
        {"out short of the encoded bytes",
         [&] { amrEncode(shorts(std::vector<short>(320, 0)), 0, e->NewByteArray(40), 320, enc); }, "out holds 40"},
        {"byteCount past amr", [&] { amrDecode(e->NewByteArray(10), e->NewShortArray(160), 1, 11, 0, dec); },
         "amr holds 10"},
        {"pcm short of the decoded frames",
         [&] {
             // Two no-data frames take two bytes but decode to 320 samples, so the pcm limit is
             // what fails and not the amr one.
             jbyteArray noData = e->NewByteArray(2);
             const jbyte bytes[2] = {0x7C, 0x7C};
             e->SetByteArrayRegion(noData, 0, 2, bytes);
             amrDecode(noData, e->NewShortArray(200), 2, 2, 0, dec);
         },
         "pcm holds 200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.callIt();
        EXPECT_NE(std::string::npos, thrown.find(c.named)) << thrown;
    }
    call("encodeExit", enc);
    call("decodeExit", dec);
}

// Empty arrays (and null ones) encode and decode nothing; arrays too short for what the call
// asks throw. Either way nothing is read or written past an array, and no pointer to an
// empty array's storage reaches the codec (which UBSan checks).
TEST_F(AmrJava, EmptyAndShortArraysGiveNothingOrANamedLimit) {
    jlong enc = encodeInit(0, kMR122);
    enableSoundTouch(0, 0.0f, enc);
    jlong dec = decodeInit();
    auto bytes = [&](std::vector<jbyte> v) {
        jbyteArray a = e->NewByteArray(jsize(v.size()));
        e->SetByteArrayRegion(a, 0, jsize(v.size()), v.data());
        return a;
    };
    // Works like amrEncode but also passes `flush`, and turns the outcome into text so that
    // results and exceptions can stand in one table.
    auto encode = [&](jshortArray pcm, int offset, jbyteArray out, int samples, int flush) {
        auto r = static_cast<jshortArray>(e->CallStaticObjectMethod(
            codec, method("amrEncode", "([SI[BIIIJ)[S"), pcm, offset, out, samples, 0, flush, enc));
        if (caught()) return "threw " + thrown;
        // Starting at -1 keeps values that were never filled in from looking like the expected
        // "0,0".
        short v[2] = {-1, -1};
        e->GetShortArrayRegion(r, 0, 2, v);
        return std::to_string(v[0]) + "," + std::to_string(v[1]);
    };
    auto decode = [&](jbyteArray amr, jshortArray pcm, int frames, int byteCount, int offset) {
        const jint r = amrDecode(amr, pcm, frames, byteCount, offset, dec);
        return r == -99 ? "threw " + thrown : std::to_string(r);
    };
    // Limits apply only to what a call would really touch. The three bytes starting with 0x3C are
    // less than a 32-byte frame, so an empty pcm is enough; the single byte 0x7C is a whole frame
    // and needs 160 samples. With the offset at 2147483647, adding a frame does not fit in an int,
    // yet the answer must still be the pcm limit.
    struct Case {
        const char* what;
        std::function<std::string()> callIt;
        const char* gives;  // the result, or the start of "threw " and the limit named
    } cases[] = {
        {"encode, both arrays empty", [&] { return encode(e->NewShortArray(0), 0, e->NewByteArray(0), 0, 0); }, "0,0"},
        {"encode, empty and flushed", [&] { return encode(e->NewShortArray(0), 0, e->NewByteArray(0), 0, 1); }, "0,0"},
        {"encode, null arrays", [&] { return encode(nullptr, 0, nullptr, 0, 0); }, "0,0"},
        {"encode, negative samples", [&] { return encode(e->NewShortArray(0), 0, e->NewByteArray(0), -5, 0); }, "0,0"},
        {"encode, one sample from an empty pcm",
         [&] { return encode(e->NewShortArray(0), 0, e->NewByteArray(300), 1, 0); }, "threw amrEncode: pcm holds 0"},
        {"encode, a frame into an empty out",
         [&] { return encode(e->NewShortArray(160), 0, e->NewByteArray(0), 160, 0); }, "threw amrEncode: out holds 0"},
        {"encode, offset at the end of the int range",
         [&] { return encode(e->NewShortArray(10), 2147483647, e->NewByteArray(300), 1, 0); }, "threw amrEncode: pcm holds 10"},
        {"decode, both arrays empty", [&] { return decode(e->NewByteArray(0), e->NewShortArray(0), 0, 0, 0); }, "0"},
        {"decode, null arrays", [&] { return decode(nullptr, nullptr, 1, 0, 0); }, "0"},
        {"decode, a byte from an empty amr",
         [&] { return decode(e->NewByteArray(0), e->NewShortArray(160), 1, 1, 0); }, "threw amrDecode: amr holds 0"},
        {"decode, a frame into an empty pcm",
         [&] { return decode(bytes({0x7C}), e->NewShortArray(0), 1, 1, 0); }, "threw amrDecode: pcm holds 0"},
        {"decode, only part of a frame, into an empty pcm",
         [&] { return decode(bytes({0x3C, 1, 2}), e->NewShortArray(0), 1, 3, 0); }, "0"},
        {"decode, offset past byteCount", [&] { return decode(bytes({0x7C, 0x7C}), e->NewShortArray(0), 1, 2, 9); }, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // rfind with position 0 gives 0 only when the text starts with `gives`, so the rest of an
        // exception's message is free to change. The second callIt runs only on a failure, to
        // print the result, and makes the call again.
        EXPECT_EQ(0u, c.callIt().rfind(c.gives, 0)) << c.callIt();
    }
    call("encodeExit", enc);
    call("decodeExit", dec);
}

// Here the Java methods differ from the C functions, which return 0 for a null handle: setting up,
// decoding and both exits give -1. Encoding gives {0, 0} without throwing, and the energy is 0.
TEST_F(AmrJava, HandleZeroGivesTheFailureValues) {
    jbyteArray out = e->NewByteArray(300);
    EXPECT_EQ(-1, enableSoundTouch(0, 0.0f, 0));
    EXPECT_EQ((std::vector<short>{0, 0}), amrEncode(shorts(std::vector<short>(160, 0)), 0, out, 160, 0));
    EXPECT_EQ(-1, amrDecode(out, e->NewShortArray(160), 1, 32, 0, 0));
    EXPECT_EQ(0, call("getCurEnergy", 0));
    EXPECT_EQ(-1, call("encodeExit", 0));
    EXPECT_EQ(-1, call("decodeExit", 0));
}

}  // namespace
