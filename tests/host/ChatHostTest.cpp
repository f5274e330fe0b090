// Two real host processes chat through one Prosody run by the test: a text with extra data,
// then a voice message spoken into the talker's --mic, played by the listener and heard in
// the listener's mix-down. Test thread; each host runs on a thread of its own.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "support/ChatServer.h"
#include "support/HostApp.h"
#include "support/MixMeter.h"
#include "support/TestSupport.h"

using namespace chat_test;
using namespace testing_support;

namespace {

// One player: logs in, enters room 7001 and says "ready" there. Whichever enters first is
// not heard, so the listener says it again when it hears the talker. The talker answers the
// first "ready" with a text and then a voice message; the listener plays what it hears.
// Every handler call is printed as "[chat] NAME args...".
const char* const kPlayer = R"(
local chat = valdor.ChatGotye:getInstance()
local scheduler = engine.Director:getInstance():getScheduler()
local function show(name, ...)
  local parts = {"[chat]", name}
  for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
  print(table.concat(parts, " "))
end
local function later(seconds, fn)
  local id
  id = scheduler:scheduleScriptFunc(function() scheduler:unscheduleScriptEntry(id); fn() end, seconds, false)
end
local answered = false
chat:setLoginListener(function(code)
  show("login", code)
  if code == 0 then chat:enterWorldRoom(7001) end
end)
chat:setEnterRoomListener(function(code, room)
  show("enter", code, room)
  if code == 0 then chat:sendTextMessageToWorld("ready", "") end
end)
chat:setOnSendMesgListener(function(code, t, text, date, sender, extra, index, voice)
  show("send", code, t, text, sender, extra)
  if ROLE == "talker" and t == 2 then os.exit(code == 0 and 0 or 1) end
end)
chat:setOnStartTalkListener(function(code)
  show("talk", code)
  later(4, function() chat:stopTalk() end)
end)
chat:setOnReceiveMesgListener(function(t, text, date, sender, extra, index, voice)
  show("recv", t, text, sender, extra, voice)
  if text == "ready" and not answered then
    answered = true
    if ROLE == "listener" then return chat:sendTextMessageToWorld("ready", "") end
    chat:sendTextMessageToWorld("meet at the gate", "{\"gift\":3}")
    chat:startAudioMessageToWorld("voice extra")
  elseif ROLE == "listener" and t == 2 then
    chat:playAudio(index)
  end
end)
chat:setOnPlayStopListener(function()
  show("playstop")
  os.exit(0)
end)
chat:login(NAME)
)";

struct PlayerRun {
    HostApp app;
    std::string mix() const { return app.dir / "mix.wav"; }
    std::future<ProcessResult> start(const ChatServer& server, const std::string& role, const std::string& name,
                                     const std::vector<std::string>& extra) {
        app.pack({{"main.lua", "ROLE = '" + role + "'; NAME = '" + name + "'\n" + kPlayer}}, "<p/>");
        std::vector<std::string> argv = {hostPath(), "--assets", app.assets(), "--writable", app.writable(),
                                         "--chat", "127.0.0.1:" + std::to_string(server.port()),
                                         "--chat-account", name + ":pw-" + name, "--frames", std::to_string(60 * 60)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::async(std::launch::async, [argv] { return run(argv, 90); });
    }
};

TEST(ChatHost, TwoHostsExchangeATextAndAVoiceMessageThatIsHeard) {
    ChatServer server({{"alice", "pw-alice"}, {"bob", "pw-bob"}});
    ASSERT_TRUE(server.running()) << server.error();
    PlayerRun talker, listener;
    auto bobRun = listener.start(server, "listener", "bob", {"--audio-out", listener.mix()});
    auto aliceRun = talker.start(server, "talker", "alice", {"--mic", binaryDir() + "/demo-voice/phrase.wav"});
    const ProcessResult alice = aliceRun.get();
    const ProcessResult bob = bobRun.get();
    ASSERT_EQ(0, alice.exitCode) << alice.out << alice.err;
    ASSERT_EQ(0, bob.exitCode) << bob.out << bob.err;

    const auto a = lines(alice.out), b = lines(bob.out);
    EXPECT_NE(-1, findLine(a, "[chat] send 0 0 meet at the gate alice {\"gift\":3}")) << alice.out;
    EXPECT_NE(-1, findLine(a, "[chat] send 0 2  alice voice extra")) << alice.out;
    const int text = findLine(b, "[chat] recv 0 meet at the gate alice {\"gift\":3} 0");
    ASSERT_NE(-1, text) << bob.out;
    const int voice = findLine(b, "[chat] recv 2  alice voice extra ", text);
    ASSERT_NE(-1, voice) << bob.out;
    // The voice value is the message's length in ms: the spoken phrase lasts seconds.
    EXPECT_GT(atoi(b[size_t(voice)].c_str() + b[size_t(voice)].rfind(' ')), 1500) << b[size_t(voice)];
    EXPECT_NE(-1, findLine(b, "[chat] playstop", voice)) << bob.out;

    // Bob's game plays nothing else, so everything in his mix-down is alice's voice.
    MixMeter meter;
    ASSERT_TRUE(meter.load(listener.mix()));
    EXPECT_GT(meter.rms(), 0.01);
}

// A chat server that takes the connection and never says a word: each login ends with 2
// (timeout) within its 10 s, and the next one is tried again rather than refused as busy.
TEST(ChatHost, ALoginToASilentServerTimesOutAndTheNextOneIsTriedAgain) {
    int fd = -1;
    const int port = loopbackPort(true, fd);
    ASSERT_NE(0, port);
    HostApp app;
    app.pack({{"main.lua", R"(
local chat = valdor.ChatGotye:getInstance()
local tries = 0
chat:setLoginListener(function(code)
  tries = tries + 1
  print("[chat] login " .. code)
  if tries == 1 then chat:login("alice") else os.exit(0) end
end)
chat:login("alice")
)"}}, "<p/>");
    const ProcessResult r = run({hostPath(), "--assets", app.assets(), "--writable", app.writable(), "--chat",
                                 "127.0.0.1:" + std::to_string(port), "--chat-account", "alice:pw",
                                 "--frames", std::to_string(60 * 60)}, 90);
    close(fd);
    ASSERT_EQ(0, r.exitCode) << r.out << r.err;
    const auto out = lines(r.out);
    const int first = findLine(out, "[chat] login 2");
    ASSERT_NE(-1, first) << r.out;
    EXPECT_NE(-1, findLine(out, "[chat] login 2", first + 1)) << r.out;
}

// The Java part hands the SDK the whole --chat list: with nothing listening at the first
// address, the login goes through the second; a list with a bad entry is refused at start.
TEST(ChatHost, ALoginGoesThroughTheFirstEndpointThatAnswers) {
    ChatServer server(std::vector<std::pair<std::string, std::string>>{{"alice", "pw-alice"}});
    ASSERT_TRUE(server.running()) << server.error();
    int fd = -1;
    const int closed = loopbackPort(false, fd);
    ASSERT_NE(0, closed);
    HostApp app;
    app.pack({{"main.lua", R"(
local chat = valdor.ChatGotye:getInstance()
chat:setLoginListener(function(code)
  print("[chat] login " .. code .. " " .. tostring(chat:getIsOnline()))
  os.exit(0)
end)
chat:login("alice")
)"}}, "<p/>");
    const std::string list = "127.0.0.1:" + std::to_string(closed) + ",127.0.0.1:" +
                             std::to_string(server.port());
    for (const std::string& chat : {list, list + ",127.0.0.1:x"}) {
        SCOPED_TRACE(chat);
        const ProcessResult r = run({hostPath(), "--assets", app.assets(), "--writable", app.writable(), "--chat", chat,
                                     "--chat-account", "alice:pw-alice", "--frames", std::to_string(60 * 30)}, 90);
        if (chat == list) {
            ASSERT_EQ(0, r.exitCode) << r.out << r.err;
            EXPECT_NE(-1, findLine(lines(r.out), "[chat] login 0 true")) << r.out;
        } else {
            EXPECT_NE(0, r.exitCode) << r.out;
            EXPECT_NE(std::string::npos, r.err.find("--chat takes HOST:PORT[,HOST:PORT...]")) << r.err;
        }
    }
}

}  // namespace
