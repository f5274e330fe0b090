// The replayer from real scripts: downloads from a real server on 127.0.0.1 into
// subdirectories of voice/, the local copy played without a transfer, the countdown and
// the effects volume during and after a message (also for two messages at once), a
// server that stalls mid-download, no start handler, and a replayer its script let go of.
#include <gtest/gtest.h>

#include "VoiceScriptSupport.h"
#include "VoiceServer.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "support/ScriptHarness.h"
#include "support/ToneFiles.h"

using namespace testing_support;

namespace {

const char* const kPrelude = R"(
events = {}
function on(tag) return function(e) events[#events + 1] = tag .. ":" .. e.name end end
)";

float effectsVolume() { return engine::SimpleAudioEngine::getInstance()->getEffectsVolume(); }

class Replayer : public ::testing::Test {
protected:
    Replayer() : voice(server.url("/voice")) {}
    void SetUp() override {
        ASSERT_TRUE(toneFiles::writeTone(dir / "tone.mp3", toneFiles::Format::Mp3, 8000, 1, 440.0, 1.0, 0.5));
        mp3 = readFile(dir / "tone.mp3");
        ASSERT_FALSE(mp3.empty());
        server.serve("m.mp3", mp3);
        ASSERT_EQ("", runScript(kPrelude));
    }
    void TearDown() override { runScript("for _, r in ipairs(held or {}) do r:release() end held = {}"); }

    // Runs frames until the script has `count` events; the frame of each new event is kept.
    bool eventsBy(int count, double seconds = 15) {
        return runFramesUntil([&] {
            ++frame;
            const int now = std::stoi(VoiceScriptTest::value("#events"));
            while (int(frames.size()) < now) frames.push_back(frame);
            if (now > 0 && volumes.size() < size_t(now)) volumes.push_back(effectsVolume());
            return now >= count;
        }, seconds);
    }
    void idle(double seconds) { runFramesUntil([] { return false; }, seconds); }

    TempDir dir;
    VoiceServer server;
    VoiceScriptTest voice;
    std::string mp3;
    long frame = 0;
    std::vector<long> frames;     // frame of each event
    std::vector<float> volumes;   // effects volume right after each event
};

TEST_F(Replayer, DownloadsIntoSubdirectoriesAndThenPlaysTheLocalCopy) {
    const std::string url = server.url("/files/m.mp3");
    ASSERT_EQ("", runScript("held = {valdor.CVoiceReplayer:create()} held[1]:retain()\n"
                            "held[1]:play('" + url + "', 'a/b.mp3', 0, on('done'), on('start'))"));
    ASSERT_TRUE(eventsBy(2));
    EXPECT_EQ("start:VoiceStart", VoiceScriptTest::value("events[1]"));
    EXPECT_EQ("done:VoiceComplete", VoiceScriptTest::value("events[2]"));
    EXPECT_EQ(mp3, readFile(voice.writable() + "voice/a/b.mp3"));
    EXPECT_EQ(1, server.downloads("m.mp3"));

    ASSERT_EQ("", runScript("held[1]:play('" + url + "', 'a/b.mp3', 0, on('done'), on('start'))"));
    ASSERT_TRUE(eventsBy(4));
    EXPECT_EQ("start:VoiceStart", VoiceScriptTest::value("events[3]"));
    EXPECT_EQ(1, server.downloads("m.mp3"));  // played from the local copy
}

// The countdown ends on the tick the duration runs out; the volume is 1 for the message
// and the game's own afterwards, also when two messages overlap.
TEST_F(Replayer, TheEffectsVolumeIsRaisedForTheMessageAndPutBackAfterwards) {
    writeFile(voice.writable() + "voice/local.mp3", mp3);
    struct Case {
        const char* what;
        std::vector<int> durations;
        std::vector<long> completeOnTick;  // one tick a second after the first VoiceStart
    } cases[] = {
        {"duration 0", {0}, {1}},
        {"duration 5", {5}, {5}},
        {"two messages, 1 and 3", {1, 3}, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frames.clear();
        volumes.clear();
        ASSERT_EQ("", runScript("events = {} held = {}"));
        engine::SimpleAudioEngine::getInstance()->setEffectsVolume(0.3f);
        for (size_t i = 0; i < c.durations.size(); ++i) {
            const std::string tag = std::to_string(i);
            ASSERT_EQ("", runScript("local r = valdor.CVoiceReplayer:create() r:retain() held[#held + 1] = r\n"
                                    "r:play('unused', 'local.mp3', " + std::to_string(c.durations[i]) +
                                    ", on('" + tag + "'), on('" + tag + "'))"));
        }
        const int n = int(c.durations.size());
        ASSERT_TRUE(eventsBy(2 * n));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(std::to_string(i) + ":VoiceStart", VoiceScriptTest::value("events[" + std::to_string(i + 1) + "]"));
            EXPECT_FLOAT_EQ(1.0f, volumes[size_t(i)]);
        }
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(std::to_string(i) + ":VoiceComplete",
                      VoiceScriptTest::value("events[" + std::to_string(n + i + 1) + "]"));
            // 60 frames a second; a tick may land a frame late as the frame times add up.
            const long ticks = c.completeOnTick[size_t(i)];
            EXPECT_NEAR(double(ticks * 60), double(frames[size_t(n + i)] - frames[0]), double(ticks + 1));
        }
        for (int i = n; i < 2 * n - 1; ++i) EXPECT_FLOAT_EQ(1.0f, volumes[size_t(i)]);  // another still plays
        EXPECT_FLOAT_EQ(0.3f, effectsVolume());
        runScript("for _, r in ipairs(held) do r:release() end held = {}");
    }
    engine::SimpleAudioEngine::getInstance()->setEffectsVolume(1.0f);
}

TEST_F(Replayer, AServerThatStallsMidDownloadLeavesNoFileAndNoEvent) {
    server.serve("slow.mp3", mp3, 6.0);
    LogCapture log;
    ASSERT_EQ("", runScript("held = {valdor.CVoiceReplayer:create()} held[1]:retain()\n"
                            "held[1]:play('" + server.url("/files/slow.mp3") + "', 'slow.mp3', 0, on('d'), on('s'))"));
    ASSERT_TRUE(runFramesUntil([&] { return log.contains("CVoiceReplayer::transport res:"); }, 15));
    EXPECT_FALSE(log.contains("CVoiceReplayer::transport res:0 "));
    idle(0.2);
    EXPECT_EQ("0", VoiceScriptTest::value("#events"));
    EXPECT_FALSE(exists(voice.writable() + "voice/slow.mp3"));
}

TEST_F(Replayer, WithoutAStartHandlerNothingPlaysAndTheVolumeStays) {
    writeFile(voice.writable() + "voice/local.mp3", mp3);
    engine::SimpleAudioEngine::getInstance()->setEffectsVolume(0.4f);
    ASSERT_EQ("", runScript("held = {valdor.CVoiceReplayer:create()} held[1]:retain()\n"
                            "held[1]:play('unused', 'local.mp3', 0, on('d'), nil)"));
    idle(0.5);  // a few ticks' worth of frames
    EXPECT_EQ("0", VoiceScriptTest::value("#events"));
    EXPECT_FLOAT_EQ(0.4f, effectsVolume());
    engine::SimpleAudioEngine::getInstance()->setEffectsVolume(1.0f);
}

// Not retained by its script: the download, the playback and the countdown keep the
// replayer alive until the message has ended; then it dies.
TEST_F(Replayer, AReplayerLetGoOfByItsScriptFinishesItsMessageAndThenDies) {
    LogCapture log;
    ASSERT_EQ("", runScript("valdor.CVoiceReplayer:create():play('" + server.url("/files/m.mp3") +
                            "', 'gone.mp3', 1, on('d'), on('s')) collectgarbage()"));
    ASSERT_TRUE(eventsBy(2));
    EXPECT_EQ("s:VoiceStart", VoiceScriptTest::value("events[1]"));
    EXPECT_EQ("d:VoiceComplete", VoiceScriptTest::value("events[2]"));
    idle(0.1);
    EXPECT_TRUE(log.contains("CVoiceReplayer::~CVoiceReplayer"));
}

}  // namespace
