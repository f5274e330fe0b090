// The MP3 worker against real files: what it writes is decoded back with libmpg123 and
// compared with the spoken input; short, empty, missing and unwritable cases; the
// one-callback-per-frame delivery.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>

#include "app/CObject.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "support/SpeechFiles.h"
#include "support/TestSupport.h"
#include "voice/LameCodez.h"

using namespace testing_support;

namespace {

// Counts its callbacks and the frame each came in.
struct Listener : CObject {
    std::vector<std::pair<int, long>> calls;  // (which request, frame)
    long frame = 0;
    void first(int status) { calls.emplace_back(1, frame); EXPECT_EQ(0, status); }
    void second(int status) { calls.emplace_back(2, frame); EXPECT_EQ(0, status); }
    LameCodez::Callback callback(int which) {
        return LameCodez::Callback::bind(this, which == 1 ? &Listener::first : &Listener::second);
    }
};

// Runs frames until `n` callbacks came, or the time is up.
bool framesUntilCalls(Listener& listener, size_t n, double seconds = 20) {
    return runFramesUntil([&] {
        ++listener.frame;
        return listener.calls.size() >= n;
    }, seconds);
}

// Frames until nothing is outstanding; used where no callback is expected.
void drain(Listener& listener) {
    runFramesUntil([&] {
        ++listener.frame;
        return g_LameCodez.pending() == 0;
    }, 20);
}

const std::vector<short>& spokenPhrase() {
    static std::vector<short> phrase = [] {
        TempDir dir;
        EXPECT_TRUE(speechFiles::writeSpokenWav(dir / "phrase.wav", "Meet me at the north gate before sunset"));
        return speechFiles::readAt8k(dir / "phrase.wav");
    }();
    return phrase;
}

TEST(LameCodez, WritesEightKilohertzMonoThatSoundsLikeTheRecording) {
    TempDir dir;
    const std::vector<short>& speech = spokenPhrase();
    ASSERT_GT(speech.size(), 8000u);
    ASSERT_TRUE(speechFiles::writeRaw(dir / "voice.raw", speech));
    Listener listener;
    const std::string mp3 = dir / "voice.mp3";
    g_LameCodez.encode((dir / "voice.raw").c_str(), mp3.c_str(), listener.callback(1));
    long partialSizeSeen = -1;
    ASSERT_TRUE(runFramesUntil([&] {
        ++listener.frame;
        if (partialSizeSeen < 0 && exists(mp3)) partialSizeSeen = long(readFile(mp3).size());
        return !listener.calls.empty();
    }, 20));
    // Whoever sees the file sees all of it.
    if (partialSizeSeen >= 0) EXPECT_EQ(long(readFile(mp3).size()), partialSizeSeen);
    EXPECT_FALSE(exists(mp3 + ".part"));

    std::vector<short> decoded;
    long rate = 0;
    int channels = 0;
    ASSERT_TRUE(speechFiles::decodeMp3(mp3, decoded, rate, channels));
    EXPECT_EQ(8000, rate);
    EXPECT_EQ(1, channels);
    // At 8 kbit/s there is no room for LAME's gapless tag, so the decoded sound starts
    // after the encoder's delay (576) and the decoder's (529) and ends with padding
    // shorter than one frame (576 samples at this rate).
    const size_t delay = 576 + 529;
    ASSERT_GT(decoded.size(), delay);
    const std::vector<short> heard(decoded.begin() + long(delay), decoded.end());
    EXPECT_NEAR(double(speech.size()), double(heard.size()), 576.0);
    const double correlation = speechFiles::bestCorrelation(speech, heard, 40);
    EXPECT_GT(correlation, 0.8) << correlation;
}

TEST(LameCodez, ShortAndEmptySourcesStillComplete) {
    TempDir dir;
    writeFile(dir / "ten.raw", std::string("\x10\x00\x10\x00\x20\x00\x20\x00\x7f\x7f", 10));
    writeFile(dir / "eight.raw", std::string("\x10\x00\x10\x00\x20\x00\x20\x00", 8));
    writeFile(dir / "empty.raw", "");
    Listener listener;
    for (const char* name : {"ten", "eight", "empty"}) {
        SCOPED_TRACE(name);
        listener.calls.clear();
        const std::string mp3 = dir / (std::string(name) + ".mp3");
        g_LameCodez.encode((dir / (std::string(name) + ".raw")).c_str(), mp3.c_str(), listener.callback(1));
        ASSERT_TRUE(framesUntilCalls(listener, 1));
        EXPECT_TRUE(exists(mp3));
    }
    // The two bytes past the last whole item are not read.
    EXPECT_EQ(readFile(dir / "eight.mp3"), readFile(dir / "ten.mp3"));
}

TEST(LameCodez, ARequestThatCannotReadOrWriteIsDroppedAndLeavesNothing) {
    TempDir dir;
    ASSERT_TRUE(speechFiles::writeRaw(dir / "voice.raw", spokenPhrase()));
    struct Case {
        const char* what;
        std::string source, destination, lost;
    } cases[] = {
        {"missing source", dir / "absent.raw", dir / "a.mp3", dir / "absent.raw"},
        {"no such directory", dir / "voice.raw", dir / "no/such/dir/b.mp3", dir / "no/such/dir/b.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Listener listener;
        g_LameCodez.encode(c.source.c_str(), c.destination.c_str(), listener.callback(1));
        drain(listener);
        EXPECT_TRUE(listener.calls.empty());
        EXPECT_FALSE(exists(c.destination));
        EXPECT_TRUE(log.contains("lost file:" + c.lost));
    }
}

// A full disk, as the process's file-size limit: the write fails part-way, the request
// is dropped like an unopenable file and no partial file stays behind.
TEST(LameCodez, AWriteErrorDropsTheRequest) {
    TempDir dir;
    std::vector<short> longSpeech;
    for (int i = 0; i < 6; ++i) longSpeech.insert(longSpeech.end(), spokenPhrase().begin(), spokenPhrase().end());
    ASSERT_TRUE(speechFiles::writeRaw(dir / "voice.raw", longSpeech));
    const std::string mp3 = dir / "full.mp3";
    signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = 2048;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    LogCapture log;
    Listener listener;
    g_LameCodez.encode((dir / "voice.raw").c_str(), mp3.c_str(), listener.callback(1));
    drain(listener);
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_FALSE(exists(mp3));
    EXPECT_FALSE(exists(mp3 + ".part"));
    EXPECT_TRUE(log.contains("lost file:" + mp3));
}

TEST(LameCodez, DeliversOneCallbackPerFrameInOrderAndStopsPollingAfterTheLast) {
    TempDir dir;
    ASSERT_TRUE(speechFiles::writeRaw(dir / "voice.raw", spokenPhrase()));
    Listener listener;
    engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        listener.calls.clear();
        g_LameCodez.encode((dir / "voice.raw").c_str(), (dir / "one.mp3").c_str(), listener.callback(1));
        g_LameCodez.encode((dir / "voice.raw").c_str(), (dir / "two.mp3").c_str(), listener.callback(2));
        EXPECT_TRUE(scheduler->isScheduled("LameCodez::encodeAsyncCallBack", &g_LameCodez));
        // Let both finish on the worker before the next frame, so both wait together.
        for (int i = 0; i < 400 && !(exists(dir / "one.mp3") && exists(dir / "two.mp3")); ++i) usleep(10000);
        usleep(50000);
        ASSERT_TRUE(framesUntilCalls(listener, 2));
        ASSERT_EQ(2u, listener.calls.size());
        EXPECT_EQ(1, listener.calls[0].first);
        EXPECT_EQ(2, listener.calls[1].first);
        EXPECT_LT(listener.calls[0].second, listener.calls[1].second);
        EXPECT_FALSE(scheduler->isScheduled("LameCodez::encodeAsyncCallBack", &g_LameCodez));
        std::remove((dir / "one.mp3").c_str());
        std::remove((dir / "two.mp3").c_str());
    }
}

}  // namespace
