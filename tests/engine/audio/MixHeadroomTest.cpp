// The mixer's limiter, read back from a real mix-down: overlapping loud effects never
// clip, and a sound that fits is left as it is.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>

#include "engine/audio/SimpleAudioEngine.h"
#include "support/TestSupport.h"
#include "support/ToneFiles.h"

using namespace testing_support;

namespace {

struct Mix {
    long clipped = 0;
    double peak = 0;
};

// Plays `tones` effects (each its own tone file at `amplitude`) together for 0.45 s.
Mix mixTogether(const TempDir& dir, int tones, double amplitude) {
    engine::SimpleAudioEngine::end();
    engine::SimpleAudioEngine* audio = engine::SimpleAudioEngine::getInstance();
    const std::string wav = dir / ("mix" + std::to_string(tones) + ".wav");
    EXPECT_TRUE(audio->startMixdown(wav));
    for (int i = 0; i < tones; ++i) {
        const std::string tone = dir / ("tone" + std::to_string(i) + ".wav");
        EXPECT_TRUE(toneFiles::writeTone(tone, toneFiles::Format::Wav, 44100, 1, 220.0 * (i + 1), 0.5, amplitude));
        audio->playEffect(tone.c_str());
    }
    for (int frame = 0; frame < 27; ++frame) audio->update(1.0f / 60);
    audio->finishMixdown();

    Mix mix;
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    std::vector<short> samples(size_t(info.frames) * size_t(info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    for (short s : samples) {
        if (s >= 32767 || s <= -32767) ++mix.clipped;
        mix.peak = std::max(mix.peak, std::abs(double(s)) / 32768.0);
    }
    return mix;
}

TEST(MixHeadroom, OverlappingLoudEffectsNeverClip) {
    TempDir dir;
    for (int tones : {2, 4, 8}) {
        SCOPED_TRACE(tones);
        Mix mix = mixTogether(dir, tones, 0.95);
        EXPECT_EQ(0, mix.clipped);
        EXPECT_GT(mix.peak, 0.8);  // limited, not silenced
    }
}

TEST(MixHeadroom, ASoundThatFitsIsLeftAsItIs) {
    TempDir dir;
    Mix mix = mixTogether(dir, 1, 0.5);
    EXPECT_NEAR(0.5, mix.peak, 0.01);
}

}  // namespace
