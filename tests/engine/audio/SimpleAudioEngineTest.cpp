// Tests of the engine's audio engine against real files: tones are encoded with
// libsndfile and LAME, played through music and effects, mixed down to a WAV by the
// frame clock, and measured back. Main test thread, plus one preloading thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/MixMeter.h"
#include "support/ToneFiles.h"
#include "android/Log.h"
#include "engine/audio/SimpleAudioEngine.h"

namespace fs = std::filesystem;
using engine::SimpleAudioEngine;
using toneFiles::Format;

namespace {

// Peak of the tones these tests write. It leaves room to sum two voices: 440 Hz and 880 Hz
// together peak near 0.88, still below full scale.
constexpr double kAmp = 0.5;
const double kToneRms = kAmp / std::sqrt(2.0);  // RMS of a sine of peak kAmp

// Collects the lines written to the platform log while it lives.
class LogCapture {
public:
    // The sink receives this object's address as its user pointer, so the object must stay in
    // place while it is registered. There is one sink slot: a second capture alive at the same
    // time would take it over, and the destructor of either would clear it.
    LogCapture() { android::setLogSink(&LogCapture::sink, this); }
    ~LogCapture() { android::setLogSink(nullptr, nullptr); }
    bool contains(const std::string& text) const {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const auto& l : _lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

private:
    // Static because the log takes a plain function with a user pointer; `user` is the `this`
    // given in the constructor. The lock pairs with the one in contains(), so a line logged on
    // another thread cannot disturb a search.
    static void sink(int, const char*, const char* text, void* user) {
        auto* self = static_cast<LogCapture*>(user);
        std::lock_guard<std::mutex> lock(self->_mutex);
        self->_lines.emplace_back(text);
    }
    mutable std::mutex _mutex;  // guards _lines
    std::vector<std::string> _lines;
};

// Gives each test an audio engine reset through end(), a folder of its own and a mix-down already
// recording to mix.wav. A test queues sounds, moves the clock with run(), then calls finish() and
// measures time windows of the recorded file. No real time passes: the audio advances only by the
// updates a test makes.
class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Parameterised tests have slashes in their names, such as "Formats/DecodeTest" and
        // "PlaysToneAtItsFrequencyAndLevel/wav44k_mono". Left in, they would turn the single
        // folder into nested ones, and TearDown would remove only the innermost.
        for (char& c : name)
            if (c == '/') c = '_';
        _dir = fs::temp_directory_path() /
               ("valdor_audio_" + std::to_string(getpid()) + "_" + name);
        fs::create_directories(_dir);
        // Drops what an earlier test left behind, such as voices, cached effects or volumes,
        // before the instance is fetched. Starting the mix-down straight after makes time zero of
        // the engine's clock and of mix.wav the same moment, which now() relies on.
        SimpleAudioEngine::end();
        audio = SimpleAudioEngine::getInstance();
        ASSERT_TRUE(audio->startMixdown(path("mix.wav")));
    }
    void TearDown() override {
        // Ends the engine first, as that also finishes a mix-down still being written into the
        // folder removed below. The error code overload keeps a failed removal from throwing out
        // of the tear-down.
        SimpleAudioEngine::end();
        std::error_code ec;
        fs::remove_all(_dir, ec);
    }

    std::string path(const std::string& name) const { return (_dir / name).string(); }

    // Writes a sine of peak kAmp into the test's folder and returns its path, even when writing
    // failed, which is recorded as a test failure. Using a name again replaces the file, which the
    // cache test needs.
    std::string tone(const std::string& name, double freq, double seconds,
                     Format format = Format::Wav, int rate = 44100, int channels = 1) {
        const std::string p = path(name);
        EXPECT_TRUE(toneFiles::writeTone(p, format, rate, channels, freq, seconds, kAmp)) << p;
        return p;
    }

    // Advances the frame clock by whole 60 Hz frames.
    void run(double seconds) {
        // Rounds to the nearest frame, since a product such as 1.2 * 60 may land just below 72 and
        // a plain cast would lose a frame. 0.2 s gives 12 updates of 735 samples per channel, 8820
        // in all.
        const int frames = int(std::lround(seconds * 60));
        for (int i = 0; i < frames; ++i) audio->update(1.0f / 60);
    }
    // Seconds mixed so far, used as an offset into mix.wav. That holds while the recording begun
    // in SetUp is the one being measured; a test that starts another mix-down has to count from
    // that start instead.
    double now() const { return double(audio->getMixedFrames()) / SimpleAudioEngine::kSampleRate; }

    // Closes the recording before reading it back, so sound mixed after this call is not in the
    // result. The load is checked with EXPECT because a fatal assertion cannot be used in a
    // function that returns a value.
    MixMeter finish() {
        audio->finishMixdown();
        MixMeter meter;
        EXPECT_TRUE(meter.load(path("mix.wav")));
        return meter;
    }

    SimpleAudioEngine* audio = nullptr;

private:
    fs::path _dir;
};

// --- decoding: every supported format and rate ends up as the same tone ---

struct DecodeCase {
    const char* label;
    Format format;
    int rate;
    int channels;
    double freq;
};

class DecodeTest : public AudioEngineTest, public ::testing::WithParamInterface<DecodeCase> {};

// The measured window stays 0.1 s clear of both ends of the 1 s tone, where encoder padding and
// edges would blur the figures. The 10 % level tolerance leaves room for the lossy formats. A mono
// file has to reach both output channels at full level, as the same expectation applies to each.
TEST_P(DecodeTest, PlaysToneAtItsFrequencyAndLevel) {
    const DecodeCase& c = GetParam();
    const std::string file =
        tone(std::string("tone.") + toneFiles::name(c.format), c.freq, 1.0, c.format, c.rate,
             c.channels);
    ASSERT_NE(audio->playEffect(file.c_str()), 0u);
    run(1.2);
    const MixMeter mix = finish();
    EXPECT_EQ(mix.sampleRate(), 44100);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_NEAR(mix.frequency(ch, 0.1, 0.9), c.freq, c.freq * 0.01) << "channel " << ch;
        EXPECT_NEAR(mix.rms(ch, 0.1, 0.9), kToneRms, kToneRms * 0.1) << "channel " << ch;
        // The run lasts 1.2 s, so the last 0.15 s must be silent. A wrongly converted sample rate
        // would stretch the tone into this window as well as shift its pitch.
        EXPECT_LT(mix.rms(ch, 1.05, 1.2), 0.01) << "channel " << ch;  // ends with the tone
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeTest,
    ::testing::Values(DecodeCase{"wav44k_mono", Format::Wav, 44100, 1, 440},
                      DecodeCase{"wav22k_stereo", Format::Wav, 22050, 2, 440},
                      DecodeCase{"ogg48k_stereo", Format::Ogg, 48000, 2, 660},
                      DecodeCase{"mp3_44k_mono", Format::Mp3, 44100, 1, 440},
                      DecodeCase{"mp3_8k_mono_voice", Format::Mp3, 8000, 1, 300}),
    [](const ::testing::TestParamInfo<DecodeCase>& i) { return std::string(i.param.label); });

// --- failures: no voice, no music, and a line that says why ---

struct FailureCase {
    const char* label;
    bool exists;
    // A std::string rather than a C string because the broken headers contain zero bytes. Those
    // cases pass their lengths, 15 and 16, explicitly; without them the content would end at the
    // first zero.
    std::string content;
    const char* logText;
};

class FailureTest : public AudioEngineTest, public ::testing::WithParamInterface<FailureCase> {};

// All cases share the name bad.snd, so the different messages for MP3 and WAV content can only
// come from the bytes, not from the extension. The capture spans the effect, preload and music
// calls, and a matching line from any of them satisfies the check.
TEST_P(FailureTest, ReportsAndPlaysNothing) {
    const FailureCase& c = GetParam();
    std::string file = path("bad.snd");
    if (c.exists) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the engine opens it.
        std::ofstream(file, std::ios::binary) << c.content;
    }
    LogCapture log;
    EXPECT_EQ(audio->playEffect(file.c_str()), 0u);
    EXPECT_FALSE(audio->preloadEffect(file.c_str()));
    EXPECT_FALSE(audio->isEffectCached(file.c_str()));
    audio->playBackgroundMusic(file.c_str(), true);
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    EXPECT_TRUE(log.contains(c.logText)) << "missing log line: " << c.logText;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FailureTest,
    ::testing::Values(
        FailureCase{"missing", false, "", "cannot open audio file"},
        FailureCase{"garbage", true, "this is not a sound file at all", "unknown audio format"},
        FailureCase{"empty", true, "", "unknown audio format"},
        FailureCase{"broken_mp3", true, std::string("ID3\x03\0\0\0\0\0\x10trunc", 15),
                    "cannot decode MP3"},
        FailureCase{"broken_wav", true, std::string("RIFF\x10\0\0\0WAVEjunk", 16),
                    "cannot decode"}),
    [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.label); });

// A well-formed WAV of zero length differs from the broken files above: it can be opened, yet must
// still be refused with id 0 instead of starting a voice with nothing to play.
TEST_F(AudioEngineTest, WavWithoutFramesIsNoSound) {
    const std::string file = tone("empty.wav", 440, 0.0);
    LogCapture log;
    EXPECT_EQ(audio->playEffect(file.c_str()), 0u);
    EXPECT_TRUE(log.contains("holds no sound"));
}

// --- effects: pitch, pan and gain of a single voice ---

struct VoiceCase {
    const char* label;
    // Pitch multiplies the frequency, so 2 turns 440 Hz into 880. Pan lowers only the side it
    // moves away from: -0.5 keeps the left at 1 and halves the right. Gain above 1 counts as 1,
    // and a negative pitch plays as 1.
    float pitch, pan, gain;
    double freq;         // expected frequency
    double left, right;  // expected RMS, as a share of the tone's
};

class VoiceTest : public AudioEngineTest, public ::testing::WithParamInterface<VoiceCase> {};

TEST_P(VoiceTest, ShapesTheTone) {
    const VoiceCase& c = GetParam();
    const std::string file = tone("tone.wav", 440, 1.0);
    ASSERT_NE(audio->playEffect(file.c_str(), false, c.pitch, c.pan, c.gain), 0u);
    // At pitch 2 the 1 s tone is used up in 0.5 s, so this is the longest run that keeps every
    // case sounding; the windows below end at 0.45 s.
    run(0.5);
    const MixMeter mix = finish();
    const double expected[2] = {c.left, c.right};
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_NEAR(mix.rms(ch, 0.05, 0.45), expected[ch] * kToneRms, 0.01) << "channel " << ch;
        // A hard-panned case leaves one channel silent, and silence has no frequency to measure.
        if (expected[ch] > 0) {
            EXPECT_NEAR(mix.frequency(ch, 0.05, 0.45), c.freq, c.freq * 0.01) << "channel " << ch;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Voices, VoiceTest,
    ::testing::Values(VoiceCase{"plain", 1, 0, 1, 440, 1, 1},
                      VoiceCase{"pitch2_octave_up", 2, 0, 1, 880, 1, 1},
                      VoiceCase{"pitch_half_octave_down", 0.5f, 0, 1, 220, 1, 1},
                      VoiceCase{"hard_left", 1, -1, 1, 440, 1, 0},
                      VoiceCase{"hard_right", 1, 1, 1, 440, 0, 1},
                      VoiceCase{"half_left", 1, -0.5f, 1, 440, 1, 0.5},
                      VoiceCase{"half_gain", 1, 0, 0.5f, 440, 0.5, 0.5},
                      VoiceCase{"gain_clamped", 1, 0, 3.0f, 440, 1, 1},
                      VoiceCase{"bad_pitch_plays_at_1", -2, 0, 1, 440, 1, 1}),
    [](const ::testing::TestParamInfo<VoiceCase>& i) { return std::string(i.param.label); });

// The normal voice lasts 0.4 s in both channels; the fast one is over after 0.2 s and sounds only
// on the right. The right channel therefore passes through three stages: both voices, one voice,
// silence.
TEST_F(AudioEngineTest, OneShotEffectEndsAndPitchShortensIt) {
    const std::string file = tone("short.wav", 440, 0.4);
    const unsigned int normal = audio->playEffect(file.c_str(), false, 1.0f);
    const unsigned int fast = audio->playEffect(file.c_str(), false, 2.0f, 1.0f);  // right only
    ASSERT_NE(normal, 0u);
    ASSERT_NE(fast, normal);
    run(0.6);
    const MixMeter mix = finish();
    EXPECT_GT(mix.rms(1, 0.05, 0.15), kToneRms);     // both voices on the right
    EXPECT_NEAR(mix.rms(1, 0.25, 0.35), kToneRms, 0.01);  // the fast one has ended
    EXPECT_LT(mix.rms(0.45, 0.6), 1e-4);             // both have ended
}

// --- effects and music under the controls: a script of steps, each 0.2 s long ---

enum class Step { Play, PauseAll, ResumeAll, Volume, StopOne, StopAll, PauseOne, ResumeOne };

// Steps build on each other, so a level reflects all the steps before it. After Volume sets 0.5, a
// later Play is expected at 0.5 too, which shows that the volume outlasts the voice it was set
// under.
struct StepCase {
    Step step;
    double level;  // expected RMS during the step, as a share of one voice's
};

TEST_F(AudioEngineTest, EffectControlsFollowEachStep) {
    // 0.3 s holds exactly 132 periods of 440 Hz, so the loop joins without a jump that would
    // disturb the measured level.
    const std::string file = tone("loop.wav", 440, 0.3);
    unsigned int last = 0;
    const std::vector<StepCase> steps = {
        {Step::Play, 1},      {Step::PauseAll, 0}, {Step::ResumeAll, 1}, {Step::Volume, 0.5},
        {Step::StopOne, 0},   {Step::Play, 0.5},   {Step::PauseOne, 0},  {Step::ResumeOne, 0.5},
        {Step::StopAll, 0},
    };
    std::vector<std::pair<double, double>> windows;  // start of each step
    for (const StepCase& s : steps) {
        switch (s.step) {
            case Step::Play: last = audio->playEffect(file.c_str(), true); break;
            case Step::PauseAll: audio->pauseAllEffects(); break;
            case Step::ResumeAll: audio->resumeAllEffects(); break;
            case Step::Volume: audio->setEffectsVolume(0.5f); break;
            case Step::StopOne: audio->stopEffect(last); break;
            case Step::StopAll: audio->stopAllEffects(); break;
            case Step::PauseOne: audio->pauseEffect(last); break;
            case Step::ResumeOne: audio->resumeEffect(last); break;
        }
        // Noted after the control call and before the clock moves, so the window starts at the
        // first sample the step can affect.
        windows.emplace_back(now(), s.level);
        run(0.2);
    }
    EXPECT_FLOAT_EQ(audio->getEffectsVolume(), 0.5f);
    const MixMeter mix = finish();
    for (size_t i = 0; i < steps.size(); ++i) {
        const double t = windows[i].first;
        // Leaves out 0.02 s at each end of the 0.2 s step, so that a change at the boundary does
        // not count towards either level. The tolerance is absolute because several expected
        // levels are zero.
        EXPECT_NEAR(mix.rms(t + 0.02, t + 0.18), windows[i].second * kToneRms, 0.01)
            << "step " << i;
    }
}

// The second resume follows a stop and must stay silent: only paused music can be resumed. The
// final play is expected at 0.5, as stopping does not reset the volume.
TEST_F(AudioEngineTest, MusicControlsFollowEachStep) {
    const std::string file = tone("music.wav", 440, 0.3);
    audio->preloadBackgroundMusic(file.c_str());
    struct MusicStep {
        const char* action;
        bool playing;
        double level;
    };
    const std::vector<MusicStep> steps = {
        {"play", true, 1},       {"pause", false, 0}, {"resume", true, 1}, {"volume", true, 0.5},
        {"stop", false, 0},      {"resume", false, 0}, {"play", true, 0.5},
    };
    std::vector<double> starts;
    for (const MusicStep& s : steps) {
        const std::string a = s.action;
        if (a == "play") audio->playBackgroundMusic(file.c_str(), true);
        if (a == "pause") audio->pauseBackgroundMusic();
        if (a == "resume") audio->resumeBackgroundMusic();
        if (a == "volume") audio->setBackgroundMusicVolume(0.5f);
        if (a == "stop") audio->stopBackgroundMusic();
        EXPECT_EQ(audio->isBackgroundMusicPlaying(), s.playing) << a;
        starts.push_back(now());
        run(0.2);
    }
    EXPECT_FLOAT_EQ(audio->getBackgroundMusicVolume(), 0.5f);
    const MixMeter mix = finish();
    for (size_t i = 0; i < steps.size(); ++i) {
        const double t = starts[i];
        EXPECT_NEAR(mix.rms(t + 0.02, t + 0.18), steps[i].level * kToneRms, 0.01)
            << "step " << i << " " << steps[i].action;
    }
}

TEST_F(AudioEngineTest, MusicLoopsOnlyWhenAsked) {
    const std::string file = tone("music.wav", 440, 0.25);
    for (bool loop : {true, false}) {
        SCOPED_TRACE(loop ? "loop" : "once");
        // Each round records over mix.wav from its start, so the fixed offsets below count from
        // this round's play. In the second round the music of the first is still looping, and the
        // new play has to replace it for the silence after 0.3 s to hold.
        ASSERT_TRUE(audio->startMixdown(path("mix.wav")));
        audio->playBackgroundMusic(file.c_str(), loop);
        run(1.0);
        EXPECT_EQ(audio->isBackgroundMusicPlaying(), loop);
        const MixMeter mix = finish();
        EXPECT_NEAR(mix.rms(0.05, 0.2), kToneRms, 0.01);
        EXPECT_NEAR(mix.rms(0.3, 1.0), loop ? kToneRms : 0.0, 0.02);
        if (loop) {
            EXPECT_NEAR(mix.frequency(0, 0.3, 1.0), 440, 5);
        }
    }
}

// The pause comes 0.2 s into the 440 Hz part, so after resuming there are 0.2 s of 440 Hz left,
// then 0.4 s of 880 Hz, and silence from 0.6 s. Starting over would still give 440 Hz at 0.22 s; a
// position that ran on through the pause would give 880 Hz at once.
TEST_F(AudioEngineTest, ResumedMusicContinuesWhereItPaused) {
    // 0.4 s at 440 Hz, then 0.4 s at 880 Hz.
    const std::string file = path("two.wav");
    ASSERT_TRUE(toneFiles::write(file, Format::Wav, 44100, 1, {{440, 0.4}, {880, 0.4}}, kAmp));
    audio->playBackgroundMusic(file.c_str(), false);
    run(0.2);
    audio->pauseBackgroundMusic();
    run(0.5);
    audio->resumeBackgroundMusic();
    const double resumed = now();
    run(0.8);
    const MixMeter mix = finish();
    EXPECT_NEAR(mix.frequency(0, resumed + 0.02, resumed + 0.18), 440, 5);
    EXPECT_NEAR(mix.frequency(0, resumed + 0.22, resumed + 0.58), 880, 9);
    EXPECT_LT(mix.rms(resumed + 0.62, resumed + 0.8), 1e-4);
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
}

// --- the effect cache ---

TEST_F(AudioEngineTest, UnloadThenPlayDecodesTheFileAgain) {
    const std::string file = tone("fx.wav", 440, 1.0);
    ASSERT_TRUE(audio->preloadEffect(file.c_str()));
    tone("fx.wav", 880, 1.0);  // the cache still holds the 440 Hz sound

    unsigned int id = audio->playEffect(file.c_str());
    const double first = now();
    run(0.3);
    // Stopped before the unload so that the rest of the 1 s tone does not overlap the second play
    // and spoil its frequency reading.
    audio->stopEffect(id);
    audio->unloadEffect(file.c_str());
    EXPECT_FALSE(audio->isEffectCached(file.c_str()));
    id = audio->playEffect(file.c_str());
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(audio->isEffectCached(file.c_str()));
    const double second = now();
    run(0.3);
    const MixMeter mix = finish();
    EXPECT_NEAR(mix.frequency(0, first + 0.02, first + 0.28), 440, 5);
    EXPECT_NEAR(mix.frequency(0, second + 0.02, second + 0.28), 880, 9);
}

// The voice has to keep its sound data alive by itself once the cache entry is gone. The 0.4 s run
// stays within the 0.5 s tone, so the whole window must be at full level.
TEST_F(AudioEngineTest, UnloadWhilePlayingLetsTheVoiceFinish) {
    const std::string file = tone("fx.wav", 440, 0.5);
    ASSERT_NE(audio->playEffect(file.c_str()), 0u);
    audio->unloadEffect(file.c_str());
    run(0.4);
    const MixMeter mix = finish();
    EXPECT_NEAR(mix.rms(0.05, 0.35), kToneRms, 0.01);
}

TEST_F(AudioEngineTest, PreloadFromAnotherThreadWhileMainPlaysAndUnloads) {
    constexpr int kFiles = 6;
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i)
        files.push_back(tone("fx" + std::to_string(i) + ".ogg", 300 + 50 * i, 0.2, Format::Ogg,
                             22050, 1));

    std::atomic<bool> stop{false};
    std::atomic<int> preloadFailures{0};
    // Reloads the files as fast as it can while the main thread plays and unloads them, so a
    // preload may meet an entry that is present, absent or just being dropped. Failures are
    // counted in an atomic and checked on the main thread after the join.
    std::thread loader([&] {
        while (!stop.load())
            for (const auto& f : files)
                if (!SimpleAudioEngine::getInstance()->preloadEffect(f.c_str())) ++preloadFailures;
    });
    int plays = 0, failures = 0;
    for (int frame = 0; frame < 240; ++frame) {
        const std::string& f = files[size_t(frame) % kFiles];
        if (audio->playEffect(f.c_str(), false, 1.0f, 0.0f, 0.2f) == 0) ++failures;
        ++plays;
        // Every third frame unloads the next file in turn, at times the one just played: frame 9
        // plays file 3 and then unloads file 3. Later plays must decode again or find the loader's
        // copy, and never return 0.
        if (frame % 3 == 0) audio->unloadEffect(files[size_t(frame / 3) % kFiles].c_str());
        audio->update(1.0f / 60);
    }
    // The loader must be joined before its count is read, and before the last preload below, so
    // that this pass is the only one touching the cache.
    stop = true;
    loader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(preloadFailures.load(), 0);

    // Whatever the interleaving, a preload that returned leaves the effect cached.
    std::thread last([&] {
        for (const auto& f : files) SimpleAudioEngine::getInstance()->preloadEffect(f.c_str());
    });
    last.join();
    for (const auto& f : files) EXPECT_TRUE(audio->isEffectCached(f.c_str())) << f;
    const MixMeter mix = finish();
    EXPECT_GT(mix.rms(0.5, 3.5), 0.01);  // the effects were heard
}

// --- the frame clock and the mix-down file ---

struct ClockCase {
    float dt;
    int calls;
    long frames;
};

// The third-of-a-sample case shows that fractions are carried between calls: nine calls of 1/3
// sample must give 3, where rounding each call down would give 0. A zero or negative step must mix
// nothing.
TEST_F(AudioEngineTest, UpdateMixesExactlyTheTimePassed) {
    const std::vector<ClockCase> cases = {
        {1.0f / 60, 60, 44100}, {0.1f, 7, 30870}, {1.0f / 30, 3, 4410},
        {1.0f / 44100 / 3, 9, 3}, {0.0f, 5, 0}, {-1.0f, 2, 0},
    };
    for (const ClockCase& c : cases) {
        ASSERT_TRUE(audio->startMixdown(path("clock.wav")));
        // The check uses the difference from this value, so it does not depend on where the
        // engine's counter stands when a case begins.
        const unsigned long long before = audio->getMixedFrames();
        for (int i = 0; i < c.calls; ++i) audio->update(c.dt);
        EXPECT_EQ(long(audio->getMixedFrames() - before), c.frames) << "dt " << c.dt;
        audio->finishMixdown();
        MixMeter mix;
        ASSERT_TRUE(mix.load(path("clock.wav")));
        EXPECT_EQ(mix.frames(), c.frames) << "dt " << c.dt;
        SimpleAudioEngine::end();  // also drops the carried fraction
    }
}

// Nobody calls finishMixdown() before end() here, so a readable mix.wav of 22050 frames, 30
// updates of 735, shows that end() closed it completely.
TEST_F(AudioEngineTest, EndFinishesTheMixdownAndSilencesEverything) {
    const std::string music = tone("music.wav", 440, 0.5);
    const std::string fx = tone("fx.wav", 660, 0.5);
    audio->playBackgroundMusic(music.c_str(), true);
    ASSERT_NE(audio->playEffect(fx.c_str(), true), 0u);
    run(0.5);
    SimpleAudioEngine::end();
    EXPECT_FALSE(audio->isMixingDown());
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    EXPECT_FALSE(audio->isEffectCached(fx.c_str()));

    MixMeter mix;
    ASSERT_TRUE(mix.load(path("mix.wav")));
    EXPECT_EQ(mix.frames(), 22050);
    EXPECT_GT(mix.rms(0.05, 0.45), kToneRms);  // music and effect together

    // Still usable after end(): plays again from silence.
    ASSERT_TRUE(audio->startMixdown(path("again.wav")));
    // Runs once before and once after the resume calls: neither the looping music nor the looping
    // effect from before end() may sound in either half.
    run(0.2);
    audio->resumeBackgroundMusic();
    audio->resumeAllEffects();
    run(0.2);
    audio->finishMixdown();
    ASSERT_TRUE(mix.load(path("again.wav")));
    EXPECT_LT(mix.rms(0.0, 0.4), 1e-6);
}

// SetUp has already started a mix-down, so isMixingDown() being false here means that a failed
// start does not leave the earlier one running.
TEST_F(AudioEngineTest, MixdownToUnwritablePathFails) {
    LogCapture log;
    EXPECT_FALSE(audio->startMixdown(path("no/such/dir/mix.wav")));
    EXPECT_FALSE(audio->isMixingDown());
    EXPECT_TRUE(log.contains("cannot create mix-down file"));
    audio->update(0.1f);  // null output still advances the clock
    // 0.1 s at 44100 Hz. The total is compared directly, as no update ran earlier in this test.
    EXPECT_EQ(audio->getMixedFrames(), 4410u);
}

}  // namespace
