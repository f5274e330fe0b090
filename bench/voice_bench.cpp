// Voice work beside the least the same job takes: the MP3 worker against LAME's API alone
// on the same raw recording, the main thread's per-frame cost while an encoding runs, and
// AMR encoding and decoding through the bridge against opencore alone. Each reports how
// many times faster than real time it runs ("x_realtime"). Bench thread; the MP3 worker
// encodes on its own thread.
#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/CObject.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/media/AmrCodec.h"
#include "voice/LameCodez.h"

namespace {

constexpr int kRate = 8000;
constexpr int kSeconds = 60;

// Speech-like test sound: a voiced tone with harmonics whose loudness comes and goes.
std::vector<short> voiceLike(int seconds) {
    std::vector<short> out(size_t(seconds) * kRate);
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const double pitch = 140 + 30 * std::sin(2 * M_PI * 0.7 * t);
        double v = 0;
        for (int h = 1; h <= 8; ++h) v += std::sin(2 * M_PI * pitch * h * t) / h;
        const double loudness = 0.5 + 0.5 * std::sin(2 * M_PI * 3.1 * t);
        out[i] = short(7000 * v * loudness);
    }
    return out;
}

// The recording as the Java recorder writes it: two interleaved channels, left = right.
const std::string& rawFile() {
    static const std::string path = [] {
        char dir[] = "/tmp/valdor-voice-bench-XXXXXX";
        const std::string made = mkdtemp(dir) ? dir : "/tmp";
        const std::string file = made + "/voice.raw";
        FILE* f = fopen(file.c_str(), "wb");
        for (short s : voiceLike(kSeconds)) {
            const short frame[2] = {s, s};
            fwrite(frame, sizeof frame, 1, f);
        }
        fclose(f);
        return file;
    }();
    return path;
}

void realTime(benchmark::State& state, double seconds) {
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same recipe as the worker, called directly: the file in, LAME, the file out.
void BM_Mp3LameAlone(benchmark::State& state) {
    const std::string out = rawFile() + ".direct.mp3";
    static unsigned char pcm[4096 * 4];
    static unsigned char mp3[8192];
    for (auto _ : state) {
        lame_global_flags* gf = lame_init();
        lame_set_mode(gf, MONO);
        lame_set_in_samplerate(gf, 8000);
        lame_set_num_channels(gf, 1);
        lame_init_params(gf);
        FILE* in = fopen(rawFile().c_str(), "rb");
        FILE* dst = fopen(out.c_str(), "wb");
        for (;;) {
            const size_t items = fread(pcm, 4, 4096, in);
            const int n = items ? lame_encode_buffer_interleaved(gf, reinterpret_cast<short*>(pcm), int(items), mp3, 4096)
                                : lame_encode_flush(gf, mp3, 4096);
            if (n > 0) fwrite(mp3, 1, size_t(n), dst);
            if (!items) break;
        }
        fclose(in);
        fclose(dst);
        lame_close(gf);
    }
    realTime(state, kSeconds);
}
BENCHMARK(BM_Mp3LameAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Done : CObject {
    bool called = false;
    void onEncoded(int) { called = true; }
};

// A request to the worker, delivered by the per-frame poll of the bench's frames.
void BM_Mp3Worker(benchmark::State& state) {
    const std::string out = rawFile() + ".worker.mp3";
    engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
    for (auto _ : state) {
        Done done;
        g_LameCodez.encode(rawFile().c_str(), out.c_str(), LameCodez::Callback::bind(&done, &Done::onEncoded));
        while (!done.called) {
            scheduler->update(1.0f / 60);
            usleep(100);
        }
    }
    realTime(state, kSeconds);
}
BENCHMARK(BM_Mp3Worker)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame's voice work on the main thread (the scheduler's update, which polls for
// finished encodings) while the worker encodes.
void BM_MainThreadFrameDuringEncode(benchmark::State& state) {
    const std::string out = rawFile() + ".frame.mp3";
    engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
    Done done;
    for (auto _ : state) {
        if (g_LameCodez.pending() == 0) {
            state.PauseTiming();
            g_LameCodez.encode(rawFile().c_str(), out.c_str(), LameCodez::Callback::bind(&done, &Done::onEncoded));
            state.ResumeTiming();
        }
        scheduler->update(1.0f / 60);
    }
    while (g_LameCodez.pending() > 0) scheduler->update(1.0f / 60);
}
BENCHMARK(BM_MainThreadFrameDuringEncode)->Unit(benchmark::kMicrosecond);

constexpr int kAmrSeconds = 10;
const std::vector<short>& amrInput() {
    static const std::vector<short> input = voiceLike(kAmrSeconds);
    return input;
}

void BM_AmrEncodeOpencoreAlone(benchmark::State& state) {
    const std::vector<short>& pcm = amrInput();
    for (auto _ : state) {
        void* enc = Encoder_Interface_init(0);
        unsigned char out[64];
        short frame[160];
        for (size_t at = 0; at + 160 <= pcm.size(); at += 160) {
            std::copy(pcm.begin() + long(at), pcm.begin() + long(at) + 160, frame);
            benchmark::DoNotOptimize(Encoder_Interface_Encode(enc, MR122, frame, out, 0));
        }
        Encoder_Interface_exit(enc);
    }
    realTime(state, kAmrSeconds);
}
BENCHMARK(BM_AmrEncodeOpencoreAlone)->Unit(benchmark::kMillisecond);

void BM_AmrEncodeBridge(benchmark::State& state) {
    const std::vector<short>& pcm = amrInput();
    for (auto _ : state) {
        AmrEnc* enc = amr_create_encoder(0, 7);
        amr_enable_soundtouch(enc, 0, 0.0f);
        unsigned char out[300];
        for (size_t at = 0; at + 1440 <= pcm.size(); at += 1440)
            benchmark::DoNotOptimize(amr_encode(enc, pcm.data(), pcm.size(), int(at), out, sizeof out, 0, 1440, 0, 0));
        amr_delete_encoder(enc);
    }
    realTime(state, kAmrSeconds);
}
BENCHMARK(BM_AmrEncodeBridge)->Unit(benchmark::kMillisecond);

// The encoded stream both decoders read.
const std::vector<unsigned char>& amrStream() {
    static const std::vector<unsigned char> stream = [] {
        std::vector<unsigned char> all;
        void* enc = Encoder_Interface_init(0);
        short frame[160];
        unsigned char out[64];
        const std::vector<short>& pcm = amrInput();
        for (size_t at = 0; at + 160 <= pcm.size(); at += 160) {
            std::copy(pcm.begin() + long(at), pcm.begin() + long(at) + 160, frame);
            const int n = Encoder_Interface_Encode(enc, MR122, frame, out, 0);
            all.insert(all.end(), out, out + n);
        }
        Encoder_Interface_exit(enc);
        return all;
    }();
    return stream;
}

void BM_AmrDecodeOpencoreAlone(benchmark::State& state) {
    const std::vector<unsigned char>& stream = amrStream();
    for (auto _ : state) {
        void* dec = Decoder_Interface_init();
        short pcm[160];
        for (size_t at = 0; at + 32 <= stream.size(); at += 32) {
            Decoder_Interface_Decode(dec, stream.data() + at, pcm, 0);
            benchmark::DoNotOptimize(pcm[0]);
        }
        Decoder_Interface_exit(dec);
    }
    realTime(state, kAmrSeconds);
}
BENCHMARK(BM_AmrDecodeOpencoreAlone)->Unit(benchmark::kMillisecond);

void BM_AmrDecodeBridge(benchmark::State& state) {
    const std::vector<unsigned char>& stream = amrStream();
    for (auto _ : state) {
        AmrDec* dec = amr_create_decoder();
        short pcm[160 * 9];
        for (size_t at = 0; at + 288 <= stream.size(); at += 288)
            benchmark::DoNotOptimize(amr_decode(dec, stream.data() + at, 288, 288, pcm, 160 * 9, 9, 0));
        amr_delete_decoder(dec);
    }
    realTime(state, kAmrSeconds);
}
BENCHMARK(BM_AmrDecodeBridge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
