// The IM SDK stand-in on a two-node ejabberd cluster: players on different nodes talk,
// share history, block lists and vCards; a node killed by its pid takes its players'
// connections and the rooms it ran, and the players come back without the scripts seeing
// anything twice.
#include <gtest/gtest.h>

#include <memory>

#include "support/ChatPlayer.h"
#include "support/ChatServer.h"
#include "support/TestSupport.h"

using namespace gotyeapi;
using namespace chat_test;

namespace {

GotyeMessage textTo(const GotyeChatTarget& target, const std::string& text, const std::string& extra = "") {
    GotyeMessage m = GotyeMessage::createTextMessage(target, text);
    if (!extra.empty()) m.putExtraData(extra.data(), static_cast<unsigned>(extra.size()));
    return m;
}

int count(const ChatPlayer& p, const std::string& event) {
    int n = 0;
    for (const auto& e : p.events) n += e == event;
    return n;
}

class ClusterChatTest : public ::testing::Test {
protected:
    // One cluster for the program: a node takes seconds to start and some 100 MB.
    static void SetUpTestSuite() {
        server = new ChatServer({{"alice", "pw-alice"}, {"bob", "pw-bob"}, {"carol", "pw-carol"}}, 2);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server->running()) << server->error();
        // A test that killed a node leaves it for the next to start again.
        for (int node : {1, 2})
            if (!alive(node)) ASSERT_TRUE(server->restart(node)) << server->error();
    }
    bool alive(int node) {
        GotyeAPI probe;
        GotyeConfig c = server->config("carol", "pw-carol", node);
        c.endpoints.resize(1);
        probe.init(c);
        ChatPlayer p(probe);
        probe.login("carol", nullptr);
        return pumpUntil({&probe}, [&] { return p.has("login"); }, 15) && p.has("login 0");
    }

    // `name` logged in through node `node` (the other node next), once its profile came.
    std::unique_ptr<ChatPlayer> player(GotyeAPI& api, const std::string& name, int node, int roomPingSeconds = 30) {
        GotyeConfig c = server->config(name, "pw-" + name, node);
        c.roomPingSeconds = roomPingSeconds;
        api.init(c);
        auto p = std::make_unique<ChatPlayer>(api);
        api.login(name, nullptr);
        EXPECT_TRUE(pumpUntil({&api}, [&] { return p->has("login") && p->has("profile"); }, 15));
        EXPECT_EQ(p->events.front(), "login 0 " + name);
        p->clear();
        return p;
    }
    void enter(ChatPlayer& p, uint32_t room) {
        p.api.enterRoom(GotyeRoom(room));
        ASSERT_TRUE(pumpUntil({&p.api}, [&] { return p.has("enter"); }, 15));
        ASSERT_TRUE(p.has("enter 0 " + std::to_string(room)));
        p.clear();
    }
    // `from` says `text` in `room` and `to` hears it.
    void says(ChatPlayer& from, ChatPlayer& to, uint32_t room, const std::string& text) {
        const size_t heard = to.received.size();
        from.api.sendMessage(textTo(GotyeRoom(room), text));
        ASSERT_TRUE(pumpUntil({&from.api, &to.api}, [&] { return from.has("send") && to.received.size() > heard; }, 15))
            << text;
        EXPECT_EQ(from.events.back(), "send 0 " + text);
        EXPECT_EQ(to.received.back().text, text);
    }

    static ChatServer* server;
    GotyeAPI a, b;
};
ChatServer* ClusterChatTest::server = nullptr;

TEST_F(ClusterChatTest, PlayersOnTwoNodesShareRoomsPrivateTextVoiceHistoryBlocksAndVcards) {
    auto alice = player(a, "alice", 1);
    auto bob = player(b, "bob", 2);
    enter(*alice, 1);
    enter(*bob, 1);

    const std::string extra = "{\"guild\":7}";
    a.sendMessage(textTo(GotyeRoom(1), "over the nodes", extra));
    a.sendMessage(textTo(GotyeUser("bob"), "psst", "p"));
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return bob->received.size() == 2; }, 15));
    // The room's message passes through the room's node, the private one does not: either
    // may arrive first.
    const bool roomFirst = bob->received[0].text == "over the nodes";
    const GotyeMessage& inRoom = bob->received[roomFirst ? 0 : 1];
    const GotyeMessage& inPrivate = bob->received[roomFirst ? 1 : 0];
    EXPECT_EQ(inRoom.text, "over the nodes");
    EXPECT_EQ(inRoom.extraData(), extra);
    EXPECT_EQ(inPrivate.text, "psst");
    EXPECT_EQ(inPrivate.receiver.name, "bob");
    EXPECT_EQ(inPrivate.extraData(), "p");

    // A voice file is uploaded through the sender's node and fetched from it by the other.
    alice->clear();
    a.startTalk(GotyeRoom(1), GotyeWhineModeDefault, false, 20000);
    pumpUntil({&a, &b}, [] { return false; }, 0.6);
    a.stopTalk();
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return alice->has("send") && bob->received.size() == 3; }, 30));
    EXPECT_EQ(alice->events.back(), "send 0 ");
    const GotyeMessage voice = bob->received[2];
    ASSERT_EQ(voice.type, GotyeMessageTypeAudio);
    EXPECT_NE(voice.media.url.find(":" + std::to_string(server->httpPort(1)) + "/"), std::string::npos)
        << voice.media.url;
    b.downloadMediaInMessage(voice);
    ASSERT_TRUE(pumpUntil({&b}, [&] { return bob->has("download"); }, 30));
    EXPECT_TRUE(bob->has("download 0"));

    // The room's archive and the private one, read through the other node.
    GotyeAPI c;
    auto bob2 = player(c, "bob", 2);
    c.getMessageList(GotyeRoom(1), true);
    ASSERT_TRUE(pumpUntil({&c}, [&] { return bob2->has("history"); }, 15));
    const auto& room = c.getMessageList(GotyeRoom(1), false);
    ASSERT_GE(room.size(), 2u);
    EXPECT_EQ(room[room.size() - 2].text, "over the nodes");
    EXPECT_EQ(room.back().type, GotyeMessageTypeAudio);
    bob2->clear();
    c.getMessageList(GotyeUser("alice"), true);
    ASSERT_TRUE(pumpUntil({&c}, [&] { return bob2->has("history"); }, 15));
    ASSERT_FALSE(c.getMessageList(GotyeUser("alice"), false).empty());
    EXPECT_EQ(c.getMessageList(GotyeUser("alice"), false).back().text, "psst");

    // A block made through node 1 and a vCard written there hold for a session on node 2.
    a.reqAddBlocked(GotyeUser("carol"));
    GotyeUser me = a.getLoginUser();
    me.info = "clustered";
    a.reqModifyUserInfo(me, nullptr);
    ASSERT_TRUE(pumpUntil({&a}, [&] { return alice->has("block") && alice->has("modify"); }, 15));
    EXPECT_TRUE(alice->has("block 0 carol"));
    EXPECT_TRUE(alice->has("modify 0 clustered"));
    GotyeAPI d;
    GotyeConfig cfg = server->config("alice", "pw-alice", 2);
    d.init(cfg);
    ChatPlayer alice2(d);
    d.login("alice", nullptr);
    ASSERT_TRUE(pumpUntil({&d}, [&] { return alice2.has("profile"); }, 15));
    EXPECT_TRUE(alice2.has("profile 0 clustered"));
    d.reqBlockedList();
    ASSERT_TRUE(pumpUntil({&d}, [&] { return alice2.has("blocklist"); }, 15));
    EXPECT_TRUE(alice2.has("blocklist 0 carol"));
    a.reqRemoveBlocked(GotyeUser("carol"));
    ASSERT_TRUE(pumpUntil({&a}, [&] { return alice->has("unblock"); }, 15));
}

// Alice's node dies under her; the room runs on bob's node and keeps her dead session as
// a ghost occupant.
TEST_F(ClusterChatTest, APlayerWhoseNodeDiesIsBackThroughTheOtherWithinSecondsAndHearsEverythingOnce) {
    auto bob = player(b, "bob", 2);
    enter(*bob, 501);  // a new room: it runs on the node that made it, bob's
    pumpUntil({&b}, [] { return false; }, 0.5);
    auto alice = player(a, "alice", 1);
    enter(*alice, 501);
    says(*alice, *bob, 501, "before");
    alice->clear();

    server->kill(1);
    const auto lost = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return a.isInRoom(GotyeRoom(501)); }, 15));
    EXPECT_LT(std::chrono::steady_clock::now() - lost, std::chrono::seconds(5));
    // Scripts saw the loss and the return through the usual callbacks, once each (the
    // session's profile comes again too).
    std::vector<std::string> seen;
    for (const auto& e : alice->events)
        if (e.compare(0, 7, "profile") != 0) seen.push_back(e);
    EXPECT_EQ(seen, (std::vector<std::string>{"logout 1", "login 0 alice", "enter 0 501"}));

    alice->clear();
    bob->clear();
    says(*alice, *bob, 501, "after");
    says(*bob, *alice, 501, "back at you");
    b.sendMessage(textTo(GotyeUser("alice"), "private"));
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return alice->received.size() == 2; }, 15));
    pumpUntil({&a, &b}, [] { return false; }, 1.0);  // anything doubled would be here by now
    ASSERT_EQ(alice->received.size(), 2u);
    EXPECT_EQ(alice->received[1].text, "private");
    EXPECT_EQ(bob->received.size(), 1u);

    // Node 1 comes back into the cluster: a player logging in there sees what node 2 holds.
    ASSERT_TRUE(server->restart(1)) << server->error();
    GotyeAPI c;
    auto carol = player(c, "carol", 1);
    c.getMessageList(GotyeRoom(501), true);
    ASSERT_TRUE(pumpUntil({&c}, [&] { return carol->has("history"); }, 15));
    ASSERT_FALSE(c.getMessageList(GotyeRoom(501), false).empty());
    EXPECT_EQ(c.getMessageList(GotyeRoom(501), false).back().text, "back at you");
}

// Room 3 runs on node 1; both players are on node 2 and stay connected when node 1 dies.
TEST_F(ClusterChatTest, ARoomWhoseNodeDiedIsEnteredAgainAndTheRefusedMessageArrivesOnce) {
    testing_support::LogCapture log;
    auto alice = player(a, "alice", 2);
    auto bob = player(b, "bob", 2, 1);  // bob checks his rooms every second
    enter(*alice, 3);
    enter(*bob, 3);
    says(*alice, *bob, 3, "before");

    server->kill(1);
    // Bob's self-ping finds the room gone and enters it again, where it now runs.
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return log.contains("room 3: back in it"); }, 20));
    alice->clear();
    bob->clear();
    // Alice learns only when the dead room refuses her message; it goes again once she is back.
    a.sendMessage(textTo(GotyeRoom(3), "refused once"));
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return alice->has("send") && !bob->received.empty(); }, 20));
    pumpUntil({&a, &b}, [] { return false; }, 1.0);
    EXPECT_EQ(alice->events, std::vector<std::string>{"send 0 refused once"});
    ASSERT_EQ(bob->received.size(), 1u);
    EXPECT_EQ(bob->received[0].text, "refused once");
    EXPECT_EQ(count(*bob, "enter 0 3") + count(*alice, "enter 0 3"), 0) << "the rooms never left, for the players";
    EXPECT_TRUE(a.isInRoom(GotyeRoom(3)));
    EXPECT_TRUE(b.isInRoom(GotyeRoom(3)));
    says(*bob, *alice, 3, "heard");
}

}  // namespace
