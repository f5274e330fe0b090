// The audio manager driven by real Lua scripts, over the real audio engine: the sound
// switch, effects preloaded on the worker, the delete and keep lists. What was heard is
// read back from the engine's WAV mix-down. Main test thread, plus the preload worker.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/Audio.h"
#include "support/MixMeter.h"
#include "support/ToneFiles.h"
#include "android/Log.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/io/FileUtils.h"
#include "engine/io/UserDefault.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"

extern "C" {
#include <lua.h>
}

using namespace testing_support;
using engine::SimpleAudioEngine;

namespace {

// One app directory for the whole process: the writable directory (user settings) and the
// only search path, so scripts name sounds relative to it as the game does.
class AudioEnvironment : public ::testing::Environment {
public:
    static const std::string& root() { return s_dir->path(); }

    void SetUp() override {
        s_dir = std::make_unique<TempDir>();
        engine::FileUtils* files = engine::FileUtils::getInstance();
        files->setWritablePath(root() + "/");
        files->setSearchPaths({root() + "/"});
        engine::UserDefault::destroyInstance();
    }

private:
    static std::unique_ptr<TempDir> s_dir;
};
std::unique_ptr<TempDir> AudioEnvironment::s_dir;
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new AudioEnvironment);

// Platform log lines with the thread that wrote each.
class ThreadLog {
public:
    ThreadLog() { android::setLogSink(&ThreadLog::sink, this); }
    ~ThreadLog() { android::setLogSink(nullptr, nullptr); }

    // Threads that wrote a line containing `needle`, one entry per line.
    std::vector<std::thread::id> writers(const std::string& needle) const {
        std::lock_guard<std::mutex> lock(_mutex);
        std::vector<std::thread::id> out;
        for (const auto& l : _lines)
            if (l.second.find(needle) != std::string::npos) out.push_back(l.first);
        return out;
    }
    bool contains(const std::string& needle) const { return !writers(needle).empty(); }

    bool waitFor(const std::string& needle, double seconds = 20.0) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!contains(needle)) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    static void sink(int, const char*, const char* text, void* user) {
        auto* self = static_cast<ThreadLog*>(user);
        std::lock_guard<std::mutex> lock(self->_mutex);
        self->_lines.emplace_back(std::this_thread::get_id(), text);
    }
    mutable std::mutex _mutex;  // guards _lines
    std::vector<std::pair<std::thread::id, std::string>> _lines;
};

constexpr double kHeard = 0.05;    // a 0.5-peak tone mixes far above this
constexpr double kSilent = 1e-4;

class AudioScripts : public ::testing::Test {
protected:
    void SetUp() override {
        // Other tests of this program point the files at their own directories.
        engine::FileUtils* files = engine::FileUtils::getInstance();
        if (files->getWritablePath() != AudioEnvironment::root() + "/") {
            files->setWritablePath(AudioEnvironment::root() + "/");
            files->setSearchPaths({AudioEnvironment::root() + "/"});
            engine::UserDefault::destroyInstance();
        }
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The manager lives for the process: a repeated run gets fresh names.
        static int run = 0;
        _dir = std::string("sound/") + info->name() + "_" + std::to_string(++run) + "/";
        lua("A = valdor.Audio:getInstance() A:setCanPlayBackMusic(true) A:stopBackMusic()");
        audio()->stopAllEffects();
    }
    void TearDown() override {
        lua("A:setCanPlayBackMusic(true) A:stopBackMusic() A:deleteEffect()");
        audio()->stopAllEffects();
    }

    static SimpleAudioEngine* audio() { return SimpleAudioEngine::getInstance(); }

    // Writes a tone under this test's sound folder; returns the name scripts use.
    std::string tone(const std::string& name, double seconds = 0.5) {
        std::string rel = _dir + name;
        EXPECT_TRUE(toneFiles::writeTone(AudioEnvironment::root() + "/" + rel, toneFiles::Format::Wav, 44100, 1, 440.0, seconds, 0.5)) << rel;
        return rel;
    }
    // The file the engine caches a sound under.
    static std::string file(const std::string& rel) {
        return engine::FileUtils::getInstance()->fullPathForFilename(rel);
    }
    static bool cached(const std::string& rel) { return audio()->isEffectCached(file(rel).c_str()); }

    // Runs a script with the given string globals set first.
    static void lua(const std::string& code, const std::map<std::string, std::string>& globals = {}) {
        lua_State* L = scriptState();
        for (const auto& g : globals) {
            lua_pushstring(L, g.second.c_str());
            lua_setglobal(L, g.first.c_str());
        }
        EXPECT_EQ("", runScript(code)) << code;
    }

    // Level of what the engine mixes for 0.2 s after `act`, read back from a mix-down.
    double heard(const std::function<void()>& act) {
        TempDir out;
        const std::string wavPath = out / "mix.wav";
        EXPECT_TRUE(audio()->startMixdown(wavPath));
        act();
        for (int i = 0; i < 12; ++i) audio()->update(1.0f / 60);
        audio()->finishMixdown();
        audio()->stopAllEffects();
        return mixLevel(wavPath);
    }

    ThreadLog _log;
    std::string _dir;
};

TEST_F(AudioScripts, ScriptFunctionsAndTheirDefaults) {
    const std::string p = tone("a.wav");
    lua(R"(
        assert(valdor.Audio:getInstance() == A, "one instance")
        assert(A:canPlayBackMusic() == true)
        A:setCanPlayBackMusic()
        assert(A:canPlayBackMusic() == false, "a missing switch argument reads as false")
        A:setCanPlayBackMusic(1)
        assert(A:canPlayBackMusic() == true)
        A:preEffect(p)
    )",
        {{"p", p}});
    EXPECT_FALSE(cached(p)) << "preEffect loads nothing";

    // addEffectAsync's deletable defaults to false: the preloaded effect is never marked.
    lua("A:addEffectAsync(p)", {{"p", p}});
    ASSERT_TRUE(_log.waitFor("preLoadEffect complete sound:" + p));
    lua("A:deleteEffect()");
    EXPECT_TRUE(cached(p));
}

TEST_F(AudioScripts, TheSwitchHoldsMusicPausedUntilTurnedOn) {
    const std::string bgm = tone("bgm.wav", 2.0);
    EXPECT_LT(heard([&] { lua("A:setCanPlayBackMusic(false) A:playBackMusic(p)", {{"p", bgm}}); }), kSilent);
    EXPECT_FALSE(audio()->isBackgroundMusicPlaying());
    EXPECT_GT(heard([&] { lua("A:setCanPlayBackMusic(true)"); }), kHeard);
    EXPECT_TRUE(audio()->isBackgroundMusicPlaying());

    // Pause and resume do not look at the switch.
    lua("A:pauseBackMusic()");
    EXPECT_FALSE(audio()->isBackgroundMusicPlaying());
    lua("A:setCanPlayBackMusic(false) A:resumeBackMusic()");
    EXPECT_TRUE(audio()->isBackgroundMusicPlaying());
    lua("A:stopBackMusic()");
    EXPECT_FALSE(audio()->isBackgroundMusicPlaying());

    // With the switch on, music plays at once; a missing file leaves the music alone.
    EXPECT_GT(heard([&] { lua("A:setCanPlayBackMusic(true) A:preBackMusic(p) A:playBackMusic(p)", {{"p", bgm}}); }),
              kHeard);
    lua("A:playBackMusic(q)", {{"q", _dir + "missing.wav"}});
    EXPECT_TRUE(_log.contains("ERROR:Audio path=" + _dir + "missing.wav file not exist!"));
    EXPECT_TRUE(audio()->isBackgroundMusicPlaying());
}

TEST_F(AudioScripts, EffectsPlayOnlyWithTheSwitchOn) {
    const std::string p = tone("hit.wav");
    // Cached beforehand so an unwanted mark would show as an unload.
    ASSERT_TRUE(audio()->preloadEffect(file(p).c_str()));
    EXPECT_LT(heard([&] { lua("A:setCanPlayBackMusic(false) A:playEffect(p, false)", {{"p", p}}); }), kSilent);
    lua("A:playEffect(q)", {{"q", _dir + "nope.wav"}});
    EXPECT_TRUE(_log.contains("ERROR:Audio path=" + _dir + "nope.wav file not exist!"))
        << "a missing file is reported even with the switch off";
    lua("A:setCanPlayBackMusic(true) A:deleteEffect()");
    EXPECT_TRUE(cached(p)) << "an effect refused by the switch is not marked";

    // Played with the switch on, it is heard and marked for the next deleteEffect.
    EXPECT_GT(heard([&] { lua("A:playEffect(p)", {{"p", p}}); }), kHeard);
    lua("A:deleteEffect()");
    EXPECT_FALSE(cached(p));
}

TEST_F(AudioScripts, AnEffectIsSkippedWhileItsPreloadRunsAndPlaysAfter) {
    // A long sound takes the worker a while to decode. When the worker happens to finish
    // before the script's playEffect, that round proves nothing and another file is used.
    bool skippedDuringPreload = false;
    std::string p;
    for (int round = 0; round < 5 && !skippedDuringPreload; ++round) {
        p = tone("long" + std::to_string(round) + ".wav", 30.0);
        double level = heard([&] {
            lua("A:addEffectAsync(p, false) A:playEffect(p)", {{"p", p}});
            skippedDuringPreload = !cached(p);
        });
        if (skippedDuringPreload) EXPECT_LT(level, kSilent) << "played while its preload was running";
    }
    ASSERT_TRUE(skippedDuringPreload) << "the worker always finished first";

    const std::string done = "preLoadEffect complete sound:" + p;
    ASSERT_TRUE(_log.waitFor(done));
    EXPECT_TRUE(cached(p));
    const auto writers = _log.writers(done);
    ASSERT_EQ(1u, writers.size());
    EXPECT_NE(std::this_thread::get_id(), writers[0]) << "the preload ran on the main thread";

    EXPECT_GT(heard([&] { lua("A:playEffect(p)", {{"p", p}}); }), kHeard);
    // The skipped play had already marked it.
    lua("A:deleteEffect()");
    EXPECT_FALSE(cached(p));
}

TEST_F(AudioScripts, TheDeleteListUnloadsExactlyTheMarkedEffects) {
    struct Case {
        const char* name;
        const char* script;   // with `p` the effect's name
        bool cachedAfterDelete;
    } cases[] = {
        {"kept before its first play", "A:addUndeleteEffect(p) A:playEffect(p) A:deleteEffect()", true},
        {"kept after it was marked", "A:playEffect(p) A:addUndeleteEffect(p) A:deleteEffect()", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = tone(std::string(c.name) + ".wav");
        lua(c.script, {{"p", p}});
        EXPECT_EQ(c.cachedAfterDelete, cached(p));
    }

    // A second deleteEffect in a row unloads nothing.
    const std::string q = tone("twice.wav");
    lua("A:playEffect(q) A:deleteEffect()", {{"q", q}});
    ASSERT_TRUE(audio()->preloadEffect(file(q).c_str()));
    lua("A:deleteEffect()");
    EXPECT_TRUE(cached(q));
}

TEST_F(AudioScripts, PreloadedEffectsAndTheirMarks) {
    const std::string kept = tone("kept.wav");
    const std::string marked = tone("marked.wav");
    lua("A:addEffectAsync(kept, false) A:addEffectAsync(marked, true)", {{"kept", kept}, {"marked", marked}});
    ASSERT_TRUE(_log.waitFor("preLoadEffect complete sound:" + kept));
    ASSERT_TRUE(_log.waitFor("preLoadEffect complete sound:" + marked));

    // Asking again for a loaded effect, deletable or not, neither marks nor queues it.
    lua("A:addEffectAsync(kept, true) A:deleteEffect()", {{"kept", kept}});
    EXPECT_TRUE(cached(kept));
    EXPECT_FALSE(cached(marked));
    EXPECT_EQ(1u, _log.writers("preLoadEffect complete sound:" + kept).size());

    // Once deleteEffect forgot the async request, the unloaded effect plays on demand.
    EXPECT_GT(heard([&] { lua("A:playEffect(marked)", {{"marked", marked}}); }), kHeard);
    EXPECT_TRUE(cached(marked));
}

TEST_F(AudioScripts, APathQueuedTwiceIsPreloadedOnce) {
    const std::string p = tone("twice.wav", 5.0);
    const std::string last = tone("last.wav");
    lua("A:addEffectAsync(p) A:addEffectAsync(p) A:addEffectAsync(last)", {{"p", p}, {"last", last}});
    // The worker takes the queue in order, so once `last` is done the repeat was handled.
    ASSERT_TRUE(_log.waitFor("preLoadEffect complete sound:" + last));
    EXPECT_EQ(1u, _log.writers("preLoadEffect complete sound:" + p).size());
}

TEST_F(AudioScripts, AStoppedWorkerKeepsItsQueueForTheNextOne) {
    std::vector<std::string> names;
    std::string code;
    for (int i = 0; i < 6; ++i) {
        names.push_back(tone("queued" + std::to_string(i) + ".wav", 2.0));
        code += "A:addEffectAsync('" + names.back() + "') ";
    }
    lua(code);
    Audio::getInstance()->stopLoadThread();  // joins after the effect it is decoding
    Audio::getInstance()->stopLoadThread();  // nothing left to join
    const std::string late = tone("late-start.wav");
    lua("A:addEffectAsync(p)", {{"p", late}});
    ASSERT_TRUE(_log.waitFor("preLoadEffect complete sound:" + late));
    for (const std::string& n : names) EXPECT_EQ(1u, _log.writers("preLoadEffect complete sound:" + n).size()) << n;
}

TEST_F(AudioScripts, AMissingFileRequestedAsyncIsSkippedUntilDeleteEffect) {
    const std::string p = _dir + "late.wav";
    lua("A:addEffectAsync(p, true)", {{"p", p}});
    EXPECT_TRUE(_log.contains("AsyncERROR:Audio path=" + p + " file not exist!"));

    tone("late.wav");
    EXPECT_LT(heard([&] { lua("A:playEffect(p)", {{"p", p}}); }), kSilent);
    EXPECT_FALSE(cached(p)) << "not loaded on the main thread either";
    lua("A:deleteEffect()");
    EXPECT_GT(heard([&] { lua("A:playEffect(p)", {{"p", p}}); }), kHeard);
}

}  // namespace
