// The chat facade as scripts use it, against a real Prosody: the script logs in through
// the one SDK instance (configured as the app's Java part would), and a second player, a
// separate SDK session in this process, talks with it.
#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "support/ChatServer.h"
#include "support/ChatPlayer.h"
#include "support/HostilePeer.h"
#include "engine/io/FileUtils.h"
#include "im/GotyeAPI.h"
#include "support/LocalHttpServer.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"

using namespace gotyeapi;
using namespace chat_test;
using namespace testing_support;

namespace {

// The script's view: every handler call appended to `ev` as one line of its arguments.
const char* const kScriptSetup = R"(
chat = valdor.ChatGotye:getInstance()
ev = {}
local function rec(name)
  return function(...)
    local parts = {name}
    for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
    ev[#ev + 1] = table.concat(parts, " ")
  end
end
chat:setLoginListener(rec("login"))
chat:setEnterRoomListener(rec("enter"))
chat:setOnLeaveRoomListener(rec("leave"))
chat:setOnSendMesgListener(rec("send"))
chat:setOnReceiveMesgListener(rec("recv"))
chat:setOnStartTalkListener(rec("talk"))
chat:setOnPlayStopListener(rec("playstop"))
chat:setOnAddBlockListener(rec("block"))
chat:setRemoveBlockListener(rec("unblock"))
chat:setUpdateBlockListener(rec("blocklist"))
chat:setClearMsgs(rec("clear"))
)";

std::vector<std::string> scriptEvents() {
    lua_State* L = scriptState();
    std::vector<std::string> out;
    lua_getglobal(L, "ev");
    for (int i = 1;; ++i) {
        lua_rawgeti(L, -1, i);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        out.push_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return out;
}

bool hasEvent(const std::string& line) {
    for (const auto& e : scriptEvents())
        if (e == line) return true;
    return false;
}

class ChatGotyeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Downloads land in the writable directory's chat/: one of this process's own, so
        // that what a test finds there is its own, whatever other test programs run beside.
        writable = new testing_support::WritableDir();
        server = new ChatServer({{"alice", "pw-alice"}, {"bob", "pw-bob"}, {"mallory", "pw-mallory"}});
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        delete writable;
        writable = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server->running()) << server->error();
        GotyeAPI::getInstance()->init(server->config("alice", "pw-alice"));
        ASSERT_EQ("", runScript(kScriptSetup));
        ASSERT_EQ("", runScript("chat:logout(); chat:login('alice')"));
        ASSERT_TRUE(frames([] { return hasEvent("login 0"); }));
        bobApi.init(server->config("bob", "pw-bob"));
        bob = std::make_unique<ChatPlayer>(bobApi);
        bobApi.login("bob", nullptr);
        // and the profile his login fetches, so that what bob hears next answers the test
        ASSERT_TRUE(frames([&] { return bob->has("login 0") && bob->has("profile"); }));
        script("ev = {}");
    }
    void TearDown() override {
        runScript("chat:logout()");
        frames([] { return false; }, 0.1);
    }
    // Runs the engine's frames (which pump the facade's SDK) and bob's session.
    bool frames(const std::function<bool()>& done, double seconds = 10) {
        return runFramesUntil([&] {
            bobApi.mainLoop();
            return done();
        }, seconds);
    }
    void script(const std::string& code) { ASSERT_EQ("", runScript(code)) << code; }
    void bobEnters(uint32_t room) {
        bobApi.enterRoom(GotyeRoom(room));
        ASSERT_TRUE(frames([&] { return bob->has("enter 0 " + std::to_string(room)); }));
    }
    void bobSays(uint32_t room, const std::string& text, const std::string& extra) {
        GotyeMessage m = GotyeMessage::createTextMessage(GotyeRoom(room), text);
        m.putExtraData(extra.data(), static_cast<unsigned>(extra.size()));
        const size_t before = bob->sent.size();
        bobApi.sendMessage(m);
        ASSERT_TRUE(frames([&] { return bob->sent.size() > before; }));
        ASSERT_EQ(bob->events.back(), "send 0 " + text);
    }
    // Bob records (silence: no Java here) and his session sends the voice message.
    void bobTalks(const GotyeChatTarget& target, double seconds) {
        const size_t before = bob->sent.size();
        bobApi.startTalk(target, GotyeWhineModeDefault, false, 20000);
        frames([] { return false; }, seconds);
        bobApi.stopTalk();
        ASSERT_TRUE(frames([&] { return bob->sent.size() > before; }));
        ASSERT_EQ(bob->sent.back().type, GotyeMessageTypeAudio);
    }

    static ChatServer* server;
    static testing_support::WritableDir* writable;
    GotyeAPI bobApi;
    std::unique_ptr<ChatPlayer> bob;
};
ChatServer* ChatGotyeTest::server = nullptr;
testing_support::WritableDir* ChatGotyeTest::writable = nullptr;

TEST_F(ChatGotyeTest, TextToWorldGuildAndPrivateWithExtraReachesTheOtherPlayer) {
    bobEnters(1001);
    bobEnters(1002);
    script("chat:enterWorldRoom(1001); chat:enterGuildRoom(1002)");
    ASSERT_TRUE(frames([] { return hasEvent("enter 0 1001") && hasEvent("enter 0 1002"); }));
    script("ev = {}; chat:sendTextMessageToWorld('hi world', '{w}')");
    ASSERT_TRUE(frames([&] { return bob->received.size() == 1; }));
    script("chat:sendTextMessageToGuild('hi guild', '{g}', 1002)");
    ASSERT_TRUE(frames([&] { return bob->received.size() == 2; }));
    script("chat:sendTextMessageToPrivate('hi bob', '{p}', 'bob')");
    ASSERT_TRUE(frames([&] { return bob->received.size() == 3; }));
    struct Expect {
        const char* text;
        const char* extra;
        int64_t room;
    } expect[] = {{"hi world", "{w}", 1001}, {"hi guild", "{g}", 1002}, {"hi bob", "{p}", 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expect[i].text);
        EXPECT_EQ(bob->received[i].text, expect[i].text);
        EXPECT_EQ(bob->received[i].extraData(), expect[i].extra);
        EXPECT_EQ(bob->received[i].sender.name, "alice");
        EXPECT_EQ(bob->received[i].receiver.id, expect[i].room);
    }
    // The send handler: code, type, text, second member, sender, extra, index -1, voice 0.
    ASSERT_TRUE(frames([] { return scriptEvents().size() == 3; }));
    const auto ev = scriptEvents();
    const uint32_t date = bob->received[0].date;
    EXPECT_EQ(ev[0].substr(0, 20), "send 0 0 hi world " + std::to_string(date).substr(0, 2));
    for (const auto& e : ev) EXPECT_NE(e.find(" alice {"), std::string::npos) << e;
    std::string privateLine;
    for (const auto& e : ev)
        if (e.find("hi bob") != std::string::npos) privateLine = e;
    ASSERT_FALSE(privateLine.empty());
    EXPECT_EQ(privateLine.substr(privateLine.size() - 14), "alice {p} -1 0") << privateLine;

    // Bob answers in the world room: the receive handler gets 7 arguments.
    script("ev = {}");
    bobSays(1001, "hello alice", "bob's extra");
    ASSERT_TRUE(frames([] { return !scriptEvents().empty(); }));
    // The date is the second the message was stamped, which may be one later on this side.
    const std::string got = scriptEvents()[0];
    const std::string head = "recv 0 hello alice ", tail = " bob bob's extra -1 0";
    ASSERT_EQ(got.substr(0, head.size()), head) << got;
    ASSERT_GT(got.size(), head.size() + tail.size()) << got;
    EXPECT_EQ(got.substr(got.size() - tail.size()), tail) << got;
    const long stamped = std::stol(got.substr(head.size(), got.size() - head.size() - tail.size()));
    const long sent = static_cast<long>(bob->sent.back().date);
    EXPECT_TRUE(stamped == sent || stamped == sent + 1) << got << " sent at " << sent;
}

TEST_F(ChatGotyeTest, RoomEdgeCases) {
    bobEnters(1101);
    script("chat:enterWorldRoom(1101); chat:enterGuildRoom(1102); chat:enterGuildRoom(1103)");
    ASSERT_TRUE(frames([] { return hasEvent("enter 0 1101") && hasEvent("enter 0 1103"); }));
    script("ev = {}");
    // Already in: the world room calls nothing, the guild room reports at once.
    script("chat:enterWorldRoom(1101); chat:enterGuildRoom(1103)");
    EXPECT_EQ(scriptEvents(), std::vector<std::string>{"enter 0 1103"});
    script("assert(chat:getIsInRoom(1101)); assert(not chat:getIsInRoom(0)); assert(not chat:getIsInRoom(-5))"
           "; assert(not chat:getIsInRoom(4242)); assert(chat:getIsOnline())");
    // A guild send goes to the room named in the call, not the stored guild room.
    script("ev = {}; chat:sendTextMessageToGuild('to 1101', '', 1101)");
    ASSERT_TRUE(frames([&] { return bob->received.size() == 1; }));
    EXPECT_EQ(bob->received[0].receiver.id, 1101);
    EXPECT_FALSE(bob->received[0].hasExtraData());
    // A room the player is not in.
    script("ev = {}; chat:sendTextMessageToGuild('nowhere', 'x', 4242)");
    ASSERT_TRUE(frames([] { return !scriptEvents().empty(); }));
    EXPECT_EQ(scriptEvents()[0].substr(0, 17), "send 3 0 nowhere ");
    // Leaving the world room keeps its id: a world send still addresses it.
    script("ev = {}; chat:leaveRoom(1101)");
    ASSERT_TRUE(frames([] { return hasEvent("leave 0 1101"); }));
    script("ev = {}; chat:sendTextMessageToWorld('gone', '')");
    ASSERT_TRUE(frames([] { return !scriptEvents().empty(); }));
    EXPECT_EQ(scriptEvents()[0].substr(0, 14), "send 3 0 gone ");
}

TEST_F(ChatGotyeTest, ARefusedSendStillNamesThePlayerAsItsSender) {
    // Too much extra data, a private send with no name, and one after logging out.
    script("ev = {}; chat:sendTextMessageToPrivate('big', string.rep('e', 9000), 'bob')"
           "; chat:sendTextMessageToPrivate('nameless', 'x', '')");
    ASSERT_TRUE(frames([] { return scriptEvents().size() == 2; }));
    script("chat:logout(); chat:sendTextMessageToPrivate('offline', 'x', 'bob')");
    ASSERT_TRUE(frames([] { return scriptEvents().size() == 3; }));
    const auto ev = scriptEvents();
    const char* const heads[] = {"send 7 0 big ", "send 7 0 nameless ", "send 1 0 offline "};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(heads[i]);
        EXPECT_EQ(ev[i].compare(0, strlen(heads[i]), heads[i]), 0) << ev[i].substr(0, 60);
        // code, type, text, date, then the sender
        std::istringstream words(ev[i]);
        std::string word, sender;
        for (int w = 0; w < 6 && words >> word; ++w) sender = word;
        EXPECT_EQ(sender, "alice");
    }
}

TEST_F(ChatGotyeTest, HistoryReplaysWorldThenGuildWithNewAudioIndices) {
    bobEnters(1201);
    bobEnters(1202);
    bobSays(1201, "w1", "x1");
    bobTalks(GotyeRoom(1201), 0.3);
    bobSays(1202, "g1", "");
    script("chat:readGuildRecord(1); chat:readWorldRecord()");  // nothing entered yet: no room
    frames([] { return false; }, 0.3);
    EXPECT_TRUE(scriptEvents().empty());
    script("chat:enterWorldRoom(1201); chat:enterGuildRoom(1202)");
    ASSERT_TRUE(frames([] { return hasEvent("enter 0 1202") && hasEvent("enter 0 1201"); }));
    script("ev = {}; chat:readGuildRecord(0)");
    frames([] { return false; }, 0.3);
    EXPECT_TRUE(scriptEvents().empty()) << "readGuildRecord(0) does nothing";

    auto replay = [&] {
        script("ev = {}; chat:readWorldRecord(); chat:readWorldRecord()");  // the second is ignored
        ASSERT_TRUE(frames([] {
            auto ev = scriptEvents();
            return !ev.empty() && ev.size() >= 5;
        }));
        frames([] { return false; }, 0.3);
    };
    auto shape = [] {
        std::vector<std::string> out;
        for (const auto& e : scriptEvents()) {
            // type, text, sender, index of each line; dates and durations vary
            std::vector<std::string> w;
            size_t at = 0, sp;
            while ((sp = e.find(' ', at)) != std::string::npos) {
                w.push_back(e.substr(at, sp - at));
                at = sp + 1;
            }
            w.push_back(e.substr(at));
            if (w[0] == "clear") out.push_back(e);
            else out.push_back(w[0] + " " + w[1] + " " + w[2] + " " + w[4] + " " + (w[6] == "-1" ? "-1" : "-"));
        }
        return out;
    };
    // The audio index (7th argument) of the voice line; indices run on across the process.
    auto voiceIndex = [] {
        const std::string e = scriptEvents()[2];
        size_t at = 0;
        for (int i = 0; i < 6; ++i) at = e.find(' ', at) + 1;
        return atoi(e.c_str() + at);
    };
    replay();
    EXPECT_EQ(shape(), (std::vector<std::string>{"clear 1", "recv 0 w1 bob -1", "recv 2  bob -", "clear 2",
                                                 "recv 0 g1 bob -1"}));
    const int first = voiceIndex();
    EXPECT_GT(first, 0);
    replay();
    ASSERT_EQ(scriptEvents().size(), 5u);
    EXPECT_EQ(voiceIndex(), first + 1) << "a replay gives the voice message a new index";
}

TEST_F(ChatGotyeTest, AForgedHistoryPageNeverReachesTheReceiveListener) {
    bobEnters(1251);
    bobSays(1251, "real", "");
    script("chat:enterWorldRoom(1251)");
    ASSERT_TRUE(frames([] { return hasEvent("enter 0 1251"); }));
    // Another account, having learnt alice's ids from a private message of hers, sends her
    // archive results "from" the room's admin under every query id her read could have;
    // they reach her before the real page does.
    HostilePeer mallory(server->port(), "mallory", "pw-mallory");
    ASSERT_TRUE(mallory.online());
    script("chat:sendTextMessageToPrivate('hello', '', 'mallory')");
    HostilePeer::Heard heard;
    ASSERT_TRUE(frames([&] { return mallory.awaitMessage(heard, 0.01); }));
    ASSERT_TRUE(mallory.send(HostilePeer::forgedHistory(HostilePeer::learn(heard), 1251, 60)));
    script("ev = {}; chat:readWorldRecord()");
    ASSERT_TRUE(frames([] { return scriptEvents().size() >= 2; }));
    frames([] { return false; }, 0.3);
    // The world replay (a guild room known from earlier tests replays after it).
    const auto ev = scriptEvents();
    EXPECT_EQ(ev[0], "clear 1");
    EXPECT_EQ(ev[1].substr(0, 12), "recv 0 real ") << ev[1];
    EXPECT_TRUE(ev.size() == 2 || ev[2].substr(0, 7) == "clear 2") << ev[2];
    for (const auto& e : ev) EXPECT_EQ(e.find("FORGED"), std::string::npos) << e;
}

TEST_F(ChatGotyeTest, PlayingAVoiceMessageWhoseFileNeverEndsFetchesNoMoreThanTheCap) {
    LocalHttpServer http;
    http.addHostileRoutes();
    http.start();
    // Another player's voice message, served as a body of no announced length that never ends.
    HostilePeer mallory(server->port(), "mallory", "pw-mallory");
    ASSERT_TRUE(mallory.online());
    ASSERT_TRUE(mallory.send("<message to='alice@localhost' type='chat'><body>listen</body>"
                             "<voice xmlns='urn:valdor:chat:0' url='" + http.url("/endless") +
                             "' duration='3000'/></message>"));
    ASSERT_TRUE(frames([] { return !scriptEvents().empty(); }));
    const std::string got = scriptEvents()[0];
    ASSERT_EQ(got.substr(0, 7), "recv 2 ") << got;
    std::istringstream words(got);  // ... index voice
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    const std::string index = w[w.size() - 2];
    script("ev = {}; chat:playAudio(" + index + ")");
    ASSERT_TRUE(frames([] { return hasEvent("playstop"); }, 60));
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(engine::FileUtils::getInstance()->getWritablePath() + "chat")) {
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
        EXPECT_LE(entry.file_size(), Media::kMaxVoiceBytes) << entry.path();
    }
}

TEST_F(ChatGotyeTest, VoiceIsSentWithTheLatestExtraAndPlaysBack) {
    bobEnters(1301);
    script("chat:enterWorldRoom(1301)");
    ASSERT_TRUE(frames([] { return hasEvent("enter 0 1301"); }));
    script("ev = {}; chat:startAudioMessageToGuild('old extra', 1301)");
    ASSERT_TRUE(frames([] { return hasEvent("talk 0"); }));
    script("chat:startAudioMessageToWorld('new extra')");  // busy: the SDK refuses, the extra is kept
    frames([] { return false; }, 0.4);
    script("chat:stopTalk()");
    ASSERT_TRUE(frames([&] { return bob->received.size() == 1; }));
    EXPECT_EQ(bob->received[0].type, GotyeMessageTypeAudio);
    EXPECT_EQ(bob->received[0].extraData(), "new extra");
    EXPECT_GT(bob->received[0].media.duration, 200u);
    EXPECT_EQ(bob->received[0].media.url.compare(0, 17, "http://127.0.0.1:"), 0) << bob->received[0].media.url;

    // Alice's own voice message comes back to the send handler as type 2.
    ASSERT_TRUE(frames([] {
        for (const auto& e : scriptEvents())
            if (e.compare(0, 9, "send 0 2 ") == 0 && e.find(" alice new extra ") != std::string::npos) return true;
        return false;
    }));
    // Bob's voice message reaches the script with an index, and plays to its end.
    script("ev = {}; chat:setOnReceiveMesgListener(function(t, text, d, s, e, index, voice) ev[#ev+1] = t .. ' ' .. index .. ' ' .. voice end)");
    bobTalks(GotyeRoom(1301), 0.3);
    ASSERT_TRUE(frames([] { return !scriptEvents().empty(); }));
    const std::string line = scriptEvents()[0];
    ASSERT_EQ(line.substr(0, 2), "2 ") << line;
    const int index = atoi(line.c_str() + 2);
    EXPECT_GT(atoi(line.c_str() + line.rfind(' ')), 200) << "the voice value is the length in ms: " << line;
    LogCapture log;
    script("ev = {}; chat:playAudio(" + std::to_string(index) + ")");
    ASSERT_TRUE(frames([] { return hasEvent("playstop"); }));
    EXPECT_TRUE(log.contains("------------------------------------------------downloadMediaInMessage"));
    // Deleted: only playback stops.
    log.clear();
    script("ev = {}; chat:deleteAudioMsg(" + std::to_string(index) + "); chat:playAudio(" + std::to_string(index) + ")");
    frames([] { return false; }, 0.3);
    EXPECT_TRUE(log.contains("------------------------------------------------playAudio, " + std::to_string(index)));
    EXPECT_FALSE(log.contains("downloadMediaInMessage"));
}

TEST_F(ChatGotyeTest, BlockListResultsAndABlockedPlayerIsNotHeard) {
    bobEnters(1401);
    script("chat:enterWorldRoom(1401)");
    ASSERT_TRUE(frames([] { return hasEvent("enter 0 1401"); }));
    script("ev = {}; chat:addBlock('bob')");
    ASSERT_TRUE(frames([] { return hasEvent("block 0"); }));
    script("chat:updateBlock()");
    ASSERT_TRUE(frames([] { return hasEvent("blocklist 0"); }));
    script("ev = {}");
    bobSays(1401, "can you hear me", "");
    frames([] { return false; }, 0.5);
    EXPECT_TRUE(scriptEvents().empty());
    script("chat:removeBlock('bob')");
    ASSERT_TRUE(frames([] { return hasEvent("unblock 0"); }));
    bobSays(1401, "now?", "");
    ASSERT_TRUE(frames([] { return scriptEvents().size() == 2; }));
    EXPECT_EQ(scriptEvents()[1].substr(0, 11), "recv 0 now?");
}

TEST_F(ChatGotyeTest, AFailedHistoryReadDoesNotBlockTheNextOne) {
    bobEnters(1501);
    bobSays(1501, "kept", "");
    script("chat:enterWorldRoom(1501)");
    ASSERT_TRUE(frames([] { return hasEvent("enter 0 1501"); }));
    script("chat:logout(); ev = {}; chat:readWorldRecord()");  // fails: offline
    frames([] { return false; }, 0.3);
    EXPECT_TRUE(scriptEvents().empty());
    script("chat:login('alice')");
    ASSERT_TRUE(frames([] { return hasEvent("login 0"); }));
    script("chat:enterWorldRoom(1501)");
    ASSERT_TRUE(frames([] { return hasEvent("enter 0 1501"); }));
    script("ev = {}; chat:readWorldRecord()");
    ASSERT_TRUE(frames([] { return scriptEvents().size() >= 2; }));
    EXPECT_EQ(scriptEvents()[0], "clear 1");
    EXPECT_EQ(scriptEvents()[1].substr(0, 11), "recv 0 kept");
}

TEST_F(ChatGotyeTest, ReplacingAHandlerReleasesTheOldOne) {
    script(R"(
      probe = setmetatable({}, {__mode = "v"})
      local f = function() end
      probe[1] = f
      chat:setLoginListener(f)
      f = nil
      chat:setLoginListener(function() end)
      collectgarbage(); collectgarbage()
      assert(probe[1] == nil, "the replaced handler is still held")
    )");
}

TEST_F(ChatGotyeTest, ExtraOver1023BytesReachesScriptsCut) {
    bobEnters(1601);
    script("chat:enterWorldRoom(1601)");
    ASSERT_TRUE(frames([] { return hasEvent("enter 0 1601"); }));
    script("ev = {}; chat:setOnReceiveMesgListener(function(t, text, d, s, extra) ev[#ev+1] = #extra end)");
    bobSays(1601, "long", std::string(3000, 'z'));
    ASSERT_TRUE(frames([] { return !scriptEvents().empty(); }));
    EXPECT_EQ(scriptEvents()[0], "1023");
}

}  // namespace
