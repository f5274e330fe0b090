// The sound switch across restarts of the real host: one app package run twice and three
// times on the same writable directory, with its music read back from the host's mix-down.
#include <gtest/gtest.h>

#include "support/MixMeter.h"
#include "support/ToneFiles.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// Prints the switch and plays looping music for 30 frames, then flips the switch and
// quits: each run hears the music the way the previous run left the switch.
const char* const kMain = R"(
local audio = valdor.Audio:getInstance()
local on = audio:canPlayBackMusic()
print("switch", tostring(on))
audio:playBackMusic("sound/bgm.wav")
local frames = 0
engine.Director:getInstance():getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 30 then
        audio:setCanPlayBackMusic(not on)
        os.exit(0)
    end
end, 0, false)
)";

TEST(AudioHost, TheSoundSwitchSurvivesARestart) {
    TempDir dir;
    const std::string assets = dir / "assets";
    const std::string writable = dir / "writable";
    writeFile(dir / "src/main.lua", kMain);
    writeFile(dir / "profile.xml", "<p/>");
    ASSERT_EQ(0, run({packPath(), "scripts", dir / "src", assets + "/res/update.ccz"}).exitCode);
    ASSERT_EQ(0, run({packPath(), "profile", dir / "profile.xml", assets + "/profile.ccz"}).exitCode);
    ASSERT_TRUE(toneFiles::writeTone(assets + "/sound/bgm.wav", toneFiles::Format::Wav, 44100, 1, 440.0, 2.0, 0.5));

    struct Run {
        const char* printed;
        const char* logged;
        bool musicHeard;
    } runs[] = {
        {"switch\ttrue", "D/engine: loadAudio playmusic=1", true},  // fresh install: on
        {"switch\tfalse", "D/engine: loadAudio playmusic=0", false},
        {"switch\ttrue", "D/engine: loadAudio playmusic=1", true},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        const std::string mix = dir / ("mix" + std::to_string(i) + ".wav");
        ProcessResult r = run({hostPath(), "--assets", assets, "--writable", writable, "--fast", "--no-java",
                               "--frames", "100", "--audio-out", mix});
        ASSERT_EQ(0, r.exitCode) << r.err;
        EXPECT_EQ(std::vector<std::string>{runs[i].printed}, lines(r.out)) << r.err;
        EXPECT_NE(-1, findLine(lines(r.err), runs[i].logged)) << r.err;
        const double level = mixLevel(mix);
        if (runs[i].musicHeard)
            EXPECT_GT(level, 0.05);
        else
            EXPECT_LT(level, 1e-4);
    }
}

}  // namespace

namespace {

// Coming back from the background resumes the music only while the switch is on.
TEST(AudioHost, ComingBackKeepsMusicSilentWhileTheSwitchIsOff) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "switch on" : "switch off");
        TempDir dir;
        const std::string assets = dir / "assets";
        writeFile(dir / "src/main.lua", std::string("local audio = valdor.Audio:getInstance()\n") +
                                            "audio:setCanPlayBackMusic(" + (on ? "true" : "false") + ")\n" +
                                            "audio:playBackMusic('sound/bgm.wav')\n");
        writeFile(dir / "profile.xml", "<p/>");
        ASSERT_EQ(0, run({packPath(), "scripts", dir / "src", assets + "/res/update.ccz"}).exitCode);
        ASSERT_EQ(0, run({packPath(), "profile", dir / "profile.xml", assets + "/profile.ccz"}).exitCode);
        ASSERT_TRUE(toneFiles::writeTone(assets + "/sound/bgm.wav", toneFiles::Format::Wav, 44100, 1, 440.0, 2.0, 0.5));
        const std::string mix = dir / "mix.wav";
        ProcessResult r = run({hostPath(), "--assets", assets, "--writable", dir / "writable", "--fast", "--no-java",
                               "--frames", "40", "--background-at", "5", "--foreground-at", "10", "--audio-out", mix});
        ASSERT_EQ(0, r.exitCode) << r.err;
        const double level = mixLevel(mix);
        if (on)
            EXPECT_GT(level, 0.05);
        else
            EXPECT_LT(level, 1e-4);
    }
}

}  // namespace
