// The recorder's upload from a real script to a real voice server on 127.0.0.1: the
// multipart form part by part, byte for byte, replies (errors included) handed to "Upload", replies
// appended, the failures that send nothing, a stalled upload that gives up and lets the
// next transfer through, and a recorder its script has let go of.
#include <gtest/gtest.h>

#include <chrono>

#include "VoiceScriptSupport.h"
#include "VoiceServer.h"
#include "support/ScriptHarness.h"

using namespace testing_support;

namespace {

const std::string kMp3("ID3\x03\x00binary\x00\xff\xfb mp3 body", 22);

// A recorder whose MP3 path is voice/x/y.mp3, holding kMp3, and whose "Upload" events
// are collected in `replies`.
const char* const kSetup = R"(
replies = {}
rec = valdor.CVoiceRecorder:create()
rec:retain()
mp3 = rec:encode("x/y.mp3", nil)
function onUpload(e) replies[#replies + 1] = e.name .. ":" .. e.data end
)";

class Upload : public ::testing::Test {
protected:
    Upload() : voice(server.url("/voice")) {}
    void SetUp() override {
        ASSERT_EQ("", runScript(kSetup));
        ASSERT_EQ(voice.writable() + "voice/x/y.mp3", VoiceScriptTest::value("mp3"));
        writeFile(voice.writable() + "voice/x/y.mp3", kMp3);
    }
    void TearDown() override { runScript("if rec then rec:release() end rec = nil"); }

    VoiceServer server;
    VoiceScriptTest voice;
};

TEST_F(Upload, SendsTheFileFirstThenTheFieldsInKeyOrderAndHandsOverTheReply) {
    server.queueReply({200, "http://voice/1.mp3"});
    ASSERT_EQ("", runScript(R"(
        rec:setPostField("zone", "7")
        rec:setPostField("alpha", "first")
        rec:setPostField("alpha", "second")
        rec:upload(onUpload)
    )"));
    ASSERT_TRUE(VoiceScriptTest::framesUntil("#replies == 1"));
    EXPECT_EQ("Upload:http://voice/1.mp3", VoiceScriptTest::value("replies[1]"));

    auto uploads = server.uploads();
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ(0u, uploads[0].contentType.find("multipart/form-data; boundary=")) << uploads[0].contentType;
    const std::vector<VoiceServer::Part> expected = {
        {"file", "y.mp3", "application/octet-stream", kMp3},
        {"alpha", "", "", "second"},
        {"zone", "", "", "7"},
    };
    EXPECT_EQ(expected, uploads[0].parts);
}

TEST_F(Upload, RepliesOfEveryStatusAreDeliveredAndAppended) {
    server.queueReply({500, "server broke"});
    server.queueReply({200, "+second"});
    ASSERT_EQ("", runScript("rec:upload(onUpload)"));
    ASSERT_TRUE(VoiceScriptTest::framesUntil("#replies == 1"));
    ASSERT_EQ("", runScript("rec:upload(onUpload)"));
    ASSERT_TRUE(VoiceScriptTest::framesUntil("#replies == 2"));
    EXPECT_EQ("Upload:server broke", VoiceScriptTest::value("replies[1]"));
    EXPECT_EQ("Upload:server broke+second", VoiceScriptTest::value("replies[2]"));
}

TEST_F(Upload, FailuresSendNoEvent) {
    struct Case {
        const char* what;
        std::string url;
        bool removeFile;
    } cases[] = {
        {"no voice_url", "", false},
        {"nothing listening", refusedUrl(), false},
        {"no MP3 file", server.url("/voice"), true},
    };
    runScript("rec:release() rec = nil");  // each case makes its own
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoiceScriptTest here(c.url);
        ASSERT_EQ("", runScript(kSetup));
        if (!c.removeFile) writeFile(here.writable() + "voice/x/y.mp3", kMp3);
        LogCapture log;
        ASSERT_EQ("", runScript("rec:upload(onUpload)"));
        // The transfer's end is logged on the transport thread; then a few more frames.
        ASSERT_TRUE(runFramesUntil([&] { return log.contains("CVoice::transport res:") || c.url.empty(); }, 15));
        for (int i = 0; i < 10; ++i) runFramesUntil([] { return false; }, 0.02);
        EXPECT_EQ("0", VoiceScriptTest::value("#replies"));
        runScript("rec:release() rec = nil");
    }
}

// A server that takes the upload and never answers holds the one transport thread only
// until the low-speed limit gives up; the transfer queued behind it then runs.
TEST_F(Upload, AStalledUploadGivesUpAndLetsTheNextTransferRun) {
    server.queueReply({200, "too late", 30});
    server.queueReply({200, "next"});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ("", runScript("rec:upload(onUpload) rec:upload(onUpload)"));
    ASSERT_TRUE(VoiceScriptTest::framesUntil("#replies == 1", 20));
    // The watch gives up 5 s after the last byte moved (libcurl's own averaged low-speed
    // check alone would take about twice as long).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
    EXPECT_EQ("Upload:next", VoiceScriptTest::value("replies[1]"));
}

// Let go of by its script while the upload runs: the recorder lives until "Upload" has
// been delivered, then dies.
TEST_F(Upload, ARecorderLetGoOfMidUploadStillDeliversAndThenDies) {
    server.queueReply({200, "kept", 0.5});
    LogCapture log;
    ASSERT_EQ("", runScript("rec:upload(onUpload) rec:release() rec = nil collectgarbage()"));
    ASSERT_TRUE(VoiceScriptTest::framesUntil("#replies == 1"));
    EXPECT_EQ("Upload:kept", VoiceScriptTest::value("replies[1]"));
    runFramesUntil([] { return false; }, 0.1);
    EXPECT_TRUE(log.contains("CVoiceRecorder::~CVoiceRecorder"));
}

}  // namespace
