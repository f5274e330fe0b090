// The voice classes against what scripts and servers hand them, from real scripts: file
// names that would leave their directory (absolute, or ".." climbing out) are refused,
// others make their subdirectories; downloads are capped on the bytes received (with or
// without a Content-Length, the profile may set another cap) and take http and https
// only, for the first URL and every redirect. A refused download leaves no file and sends
// no event, as a failed one does.
#include <gtest/gtest.h>

#include "VoiceScriptSupport.h"
#include "VoiceServer.h"
#include "app/CGameConfig.h"
#include "engine/io/FileUtils.h"
#include "support/ScriptHarness.h"
#include "voice/VoiceTransfer.h"

using namespace testing_support;

namespace {

const char* const kPrelude = R"(
events = {}
function on(e) events[#events + 1] = e.name end
held = held or {}
)";

// A writable directory two levels below a directory of the test's own, so that a name
// climbing out of it still lands where the test can look.
class Hostile : public ::testing::Test {
protected:
    Hostile() : writable(outer / "a/b/w/") {
        writeFile(writable + "keep", "");
        engine::FileUtils::getInstance()->setWritablePath(writable);
        CGameConfig::getInstance()->AddString("voice_url", server.url("/voice").c_str());
    }
    void SetUp() override { ASSERT_EQ("", runScript(kPrelude)); }
    void TearDown() override {
        runScript("for _, o in ipairs(held) do o:release() end held = {}");
        CGameConfig::getInstance()->AddString(VoiceTransfer::kMaxDownloadKey, "");
    }
    // Runs frames until the download's end is logged, then a few more for its delivery.
    bool downloadEnded(LogCapture& log) {
        const bool ended = runFramesUntil([&] { return log.contains("CVoiceReplayer::transport res:"); }, 20);
        for (int i = 0; i < 5; ++i) runFramesUntil([] { return false; }, 0.02);
        return ended;
    }

    TempDir outer;
    std::string writable;
    VoiceServer server;
};

TEST_F(Hostile, FileNamesStayInsideTheirDirectory) {
    struct Case {
        const char* what;
        std::string call;      // a script call; its result goes to `result`
        std::string refusal;   // the log line's start when refused, "" when accepted
        std::string made;      // below the writable directory: a path that must exist after
    } cases[] = {
        {"play, climbing out", "r:play('" + server.url("/files/m.mp3") + "', '../../escaped.mp3', 0, on, on)",
         "CVoice::play refused: the name climbs out", ""},
        {"play, absolute", "r:play('" + server.url("/files/m.mp3") + "', '" + outer.path() + "/abs.mp3', 0, on, on)",
         "CVoice::play refused: absolute name", ""},
        {"play, climbing out past a subdirectory", "r:play('" + server.url("/sized/10") + "', 'x/../../escaped.mp3', 0, on, on)",
         "CVoice::play refused: the name climbs out", ""},
        {"play, subdirectories", "r:play('" + server.url("/sized/10") + "', 'p/q/r.mp3', 0, nil, nil)", "", "voice/p/q"},
        {"record, climbing out", "rec:record('../../rec_escape.raw', on, on, 60)",
         "CVoice:record refused: the name climbs out", ""},
        {"record, subdirectories", "rec:record('r/s/t.raw', on, on, 60)", "", "r/s"},
        {"encode, climbing out", "result = rec:encode('../../../enc_escape.mp3', on)",
         "CVoice::encode refused: the name climbs out", ""},
        {"encode, '..' that stays inside", "result = rec:encode('x/../y/z.mp3', on)", "", "voice/y"},
    };
    LogCapture log;  // one for the whole test: the transport thread may still log into it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        ASSERT_EQ("", runScript("r = valdor.CVoiceReplayer:create() rec = valdor.CVoiceRecorder:create()\n"
                                "r:retain() rec:retain() held[#held + 1] = r held[#held + 1] = rec\n"
                                "result = nil\n" + c.call));
        EXPECT_EQ(c.refusal.empty() ? 0 : 1, log.count(c.refusal.empty() ? "refused" : c.refusal)) << c.refusal;
        if (!c.made.empty()) EXPECT_TRUE(exists(writable + c.made)) << c.made;
        if (c.call.rfind("result", 0) == 0)
            EXPECT_EQ(c.refusal.empty() ? writable + "voice/y/z.mp3" : "", VoiceScriptTest::value("result"));
        runScript("rec:stop()");
    }
    // The work accepted has ended, so no worker logs into `log` after it: the download
    // (p/q/r.mp3), and the encoding, dropped for want of a recording.
    EXPECT_TRUE(runFramesUntil([&] { return exists(writable + "voice/p/q/r.mp3") && log.contains("lost file:"); }, 20));
    // Nothing was written beside or above the writable directory.
    EXPECT_FALSE(exists(outer / "a/b/escaped.mp3"));
    EXPECT_FALSE(exists(outer / "a/escaped.mp3"));
    EXPECT_FALSE(exists(outer / "abs.mp3"));
    EXPECT_FALSE(exists(outer / "a/b/rec_escape.raw"));
    EXPECT_FALSE(exists(outer / "a/enc_escape.mp3"));
    EXPECT_EQ(0, server.downloads("m.mp3"));
}

TEST_F(Hostile, DownloadsAreCappedOnTheBytesReceivedAndTakeOnlyHttp) {
    writeFile(outer / "local.mp3", "a file of this machine");
    const std::string kDefault = std::to_string(VoiceTransfer::kDefaultMaxDownloadBytes);
    struct Case {
        const char* what;
        std::string url;
        const char* cap;     // the profile's value
        bool kept;           // the download completes
        std::string reason;  // the transfer's one log line when it does not
    } cases[] = {
        {"announced larger than the default cap", server.url("/sized/16777217"), "", false,
         "passed its limit of " + kDefault + " bytes"},
        {"endless, without a length", server.url("/endless"), "", false, "passed its limit of " + kDefault + " bytes"},
        {"larger than the profile's cap", server.url("/sized/4097"), "4096", false, "passed its limit of 4096 bytes"},
        {"endless, under the profile's cap", server.url("/endless"), "4096", false, "passed its limit of 4096 bytes"},
        {"exactly the profile's cap", server.url("/sized/4096"), "4096", true, ""},
        {"not a number for a cap: the default", server.url("/sized/5000"), "4k", true, ""},
        {"a file URL", "file://" + outer / "local.mp3", "", false, "CVoiceReplayer: file://"},
        {"a redirect to a file URL", server.url("/to-file"), "", false, "CVoiceReplayer: " + server.url("/to-file")},
    };
    LogCapture log;  // one for the whole test: the transport thread logs into it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGameConfig::getInstance()->AddString(VoiceTransfer::kMaxDownloadKey, c.cap);
        ASSERT_EQ("", runScript("events = {}"));
        log.clear();
        ASSERT_EQ("", runScript("local r = valdor.CVoiceReplayer:create() r:retain() held[#held + 1] = r\n"
                                "r:play('" + c.url + "', 'got.mp3', 0, nil, on)"));
        ASSERT_TRUE(downloadEnded(log));
        if (c.kept) EXPECT_TRUE(VoiceScriptTest::framesUntil("#events == 1"));  // the file is in place by then
        EXPECT_EQ(c.kept, exists(writable + "voice/got.mp3"));
        EXPECT_EQ(c.kept ? "1" : "0", VoiceScriptTest::value("#events"));
        if (!c.kept) {
            EXPECT_FALSE(log.contains("CVoiceReplayer::transport res:0 "));
            EXPECT_EQ(1, log.count(c.reason)) << c.reason;
        }
        remove((writable + "voice/got.mp3").c_str());
    }
}

}  // namespace
