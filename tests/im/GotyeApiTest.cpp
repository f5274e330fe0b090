// The IM SDK stand-in against a real Prosody: two players (two sessions in this process)
// log in, use rooms, talk in rooms and privately, read history and block each other.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "support/HostilePeer.h"
#include "engine/io/FileUtils.h"
#include "support/ChatServer.h"
#include "support/ChatPlayer.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

using namespace gotyeapi;
using namespace chat_test;

namespace {

// The tests share one server and its four plain accounts, and what they store there (room
// archives, block lists, vCards) outlives the test that wrote it. So the tests that use rooms of
// this server each take room numbers of their own: a count such as "history 0 3" would be off if
// another test had spoken in the same room. The sessions themselves are new for each test.
class GotyeApiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Downloads land in the writable directory's chat/: one of this process's own, so
        // that what a test finds there is its own, whatever other test programs run beside.
        writable = new testing_support::WritableDir();
        // The password of each plain account is "pw-" and its name, which player() relies on. The
        // last account lives on a second host and breaks that pattern, so its test spells the
        // password out.
        server = new ChatServer(
            {{"alice", "pw-alice"}, {"bob", "pw-bob"}, {"carol", "pw-carol"}, {"mallory", "pw-mallory"},
             {"alice@elsewhere.localhost", "pw-alice-elsewhere"}});
    }
    static void TearDownTestSuite() {
        // Released in the reverse order of their creation, and set to null so that nothing stale
        // is left in the static pointers.
        delete server;
        server = nullptr;
        delete writable;
        writable = nullptr;
    }
    // A fatal failure here makes gtest skip the test body, so a server that did not start gives
    // its own error instead of a timeout in each test.
    void SetUp() override { ASSERT_TRUE(server->running()) << server->error(); }

    // A logged-in player for `name`, once the profile its login fetches has come, so that
    // what comes next answers the test's own requests.
    std::unique_ptr<ChatPlayer> player(GotyeAPI& api, const std::string& name) {
        // For "alice" this gives the password "pw-alice", so the name must be one of the plain
        // accounts made in SetUpTestSuite.
        api.init(server->config(name, "pw-" + name));
        auto p = std::make_unique<ChatPlayer>(api);
        api.login(name, nullptr);
        // These checks are EXPECT because gtest's ASSERT macros can stand only in functions that
        // return void, and this one returns the player.
        EXPECT_TRUE(pumpUntil({&api}, [&] { return p->has("login") && p->has("profile"); }));
        EXPECT_EQ(p->events.front(), "login 0 " + name);
        // The login and profile events stay in the list, unlike after enter(), which clears it. A
        // test that goes on without enter() must call clear() itself or look at events.back().
        return p;
    }
    // The wait takes an enter event with any code, so a refusal shows up at once in the second
    // check and not as a timeout. The ASSERTs leave only this helper: the calling test runs on
    // after a failure.
    void enter(ChatPlayer& p, uint32_t room) {
        p.api.enterRoom(GotyeRoom(room));
        ASSERT_TRUE(pumpUntil({&p.api}, [&] { return p.has("enter"); }));
        ASSERT_TRUE(p.has("enter 0 " + std::to_string(room)));
        p.clear();
    }
    static ChatServer* server;
    static testing_support::WritableDir* writable;
    // gtest builds a new fixture object for each test, so these start unconfigured and logged out.
    // The ChatPlayers are locals of the test body and are destroyed before them, which matters as
    // a ChatPlayer works on the session it was given.
    GotyeAPI a, b;
};
ChatServer* GotyeApiTest::server = nullptr;
testing_support::WritableDir* GotyeApiTest::writable = nullptr;

GotyeMessage textTo(const GotyeChatTarget& target, const std::string& text, const std::string& extra) {
    GotyeMessage m = GotyeMessage::createTextMessage(target, text);
    // The length goes along with the pointer, so extra data with a zero byte inside is passed
    // whole. Empty extra data is not attached at all.
    if (!extra.empty()) m.putExtraData(extra.data(), static_cast<unsigned>(extra.size()));
    return m;
}

// Each row runs on a session of its own, so a failed login can't influence the next row. A null
// password leaves the session to the configured credentials, which fit only the configured
// account.
TEST_F(GotyeApiTest, LoginNeedsTheAccountsOwnCredentials) {
    struct Case {
        const char* configured;  // the account the app gave, with password "pw-<name>" unless wrong
        bool wrongPassword;
        const char* name;
        const char* password;
        int code;
    } cases[] = {
        {"alice", false, "alice", nullptr, GotyeStatusCodeOK},
        {"alice", true, "alice", nullptr, GotyeStatusCodeLoginFailed},
        {"alice", false, "bob", nullptr, GotyeStatusCodeLoginFailed},  // no credentials for bob
        {"alice", false, "bob", "pw-alice", GotyeStatusCodeLoginFailed},
        {"alice", false, "ali ce", nullptr, GotyeStatusCodeInvalidArgument},
        {"alice", false, "", nullptr, GotyeStatusCodeInvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.wrongPassword ? " wrong password" : ""));
        GotyeAPI api;
        // Only alice is ever configured, so the rows for bob ask for an account the session holds
        // no credentials for; giving alice's password with bob's name must not help.
        api.init(server->config(c.configured, c.wrongPassword ? "nope" : std::string("pw-") + c.configured));
        ChatPlayer p(api);
        api.login(c.name, c.password);
        ASSERT_TRUE(pumpUntil({&api}, [&] { return p.has("login"); }));
        // The event carries the name as it was given, even when it is refused: for the empty name
        // the expected text ends in the space after the code.
        EXPECT_EQ(p.events.front(), "login " + std::to_string(c.code) + " " + c.name);
        EXPECT_EQ(api.isOnline(), c.code == 0 ? 1 : 0);
    }
}

TEST_F(GotyeApiTest, WithoutConfigurationLoginFails) {
    ChatPlayer p(a);
    a.login("alice", nullptr);
    // There is no init() before the login, hence no server to wait for: one turn of the main loop
    // has to bring the failure.
    a.mainLoop();
    EXPECT_EQ(p.events, std::vector<std::string>{"login 9 alice"});
}

TEST_F(GotyeApiTest, RoomMessagesReachTheOtherPlayerWithTheirExtraData) {
    auto alice = player(a, "alice");
    auto bob = player(b, "bob");
    enter(*alice, 101);
    enter(*bob, 101);
    EXPECT_TRUE(a.isInRoom(GotyeRoom(101)));
    EXPECT_FALSE(a.isInRoom(GotyeRoom(102)));

    // The 13 counts the zero byte: 8 for the braces part, 1 for the zero, 4 for "tail". Without
    // the length the string would end after 8 bytes and the test would no longer cover binary
    // data.
    const std::string extra = std::string("{\"lv\":3}\0tail", 13);  // binary-safe
    a.sendMessage(textTo(GotyeRoom(101), "hello room", extra));
    // Both ends are awaited, as the sender's result and the receiver's copy come over separate
    // connections in no fixed order.
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return alice->has("send") && bob->has("receive"); }));
    EXPECT_EQ(alice->events.back(), "send 0 hello room");
    ASSERT_EQ(bob->received.size(), 1u);
    const GotyeMessage& got = bob->received[0];
    EXPECT_EQ(got.type, GotyeMessageTypeText);
    EXPECT_EQ(got.text, "hello room");
    EXPECT_EQ(got.sender.name, "alice");
    EXPECT_EQ(got.receiver.id, 101);
    EXPECT_EQ(got.extraData(), extra);
    EXPECT_NE(got.date, 0u);
    // An XMPP room sends a message back to its sender as well; that copy must not appear among the
    // received ones.
    EXPECT_TRUE(alice->received.empty()) << "a player does not receive its own room message";
}

TEST_F(GotyeApiTest, PrivateMessagesAndTheirFailures) {
    auto alice = player(a, "alice");
    auto bob = player(b, "bob");
    a.sendMessage(textTo(GotyeUser("bob"), "psst", "x"));
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return bob->has("receive"); }));
    EXPECT_EQ(bob->received[0].sender.name, "alice");
    EXPECT_EQ(bob->received[0].extraData(), "x");
    EXPECT_EQ(bob->received[0].receiver.name, "bob");

    alice->clear();
    // One byte over the limit, the smallest size that has to be refused.
    std::string huge(GotyeMessage::kMaxExtraData + 1, 'e');
    a.sendMessage(textTo(GotyeRoom(555), "not in room", ""));
    a.sendMessage(textTo(GotyeUser("bad name"), "to nobody", ""));
    a.sendMessage(textTo(GotyeUser("bob"), "too much", huge));
    // One turn of the loop is enough since these three are refused without asking the server, and
    // the results come in the order of the calls. Code 3 is for a room not entered, code 7 for a
    // malformed name and for oversized extra data.
    a.mainLoop();
    EXPECT_EQ(alice->events, (std::vector<std::string>{"send 3 not in room", "send 7 to nobody", "send 7 too much"}));
    a.logout();
    a.sendMessage(textTo(GotyeUser("bob"), "offline", ""));
    a.mainLoop();
    // Only the last event is compared, because the logout may add events of its own before it.
    EXPECT_EQ(alice->events.back(), "send 1 offline");
    // A refused message is still the player's own.
    for (const GotyeMessage& m : alice->sent) EXPECT_EQ(m.sender.name, "alice") << m.text;
}

TEST_F(GotyeApiTest, EnteringAndLeavingRooms) {
    auto alice = player(a, "alice");
    enter(*alice, 201);
    a.enterRoom(GotyeRoom(201));  // already in: reported at once as entered
    a.leaveRoom(GotyeRoom(202));  // never entered
    // Both calls are settled locally, so a single turn shows both results. The real leave further
    // down needs the server's answer and is therefore pumped for.
    a.mainLoop();
    EXPECT_EQ(alice->events, (std::vector<std::string>{"enter 0 201", "leave 3 202"}));
    alice->clear();
    a.leaveRoom(GotyeRoom(201));
    ASSERT_TRUE(pumpUntil({&a}, [&] { return alice->has("leave"); }));
    EXPECT_EQ(alice->events.back(), "leave 0 201");
    EXPECT_FALSE(a.isInRoom(GotyeRoom(201)));
    // The room was valid a moment ago, so this shows that leaving also withdraws the right to
    // send: the same code 3 as for a room never entered.
    a.sendMessage(textTo(GotyeRoom(201), "after leaving", ""));
    a.mainLoop();
    EXPECT_EQ(alice->events.back(), "send 3 after leaving");
}

TEST_F(GotyeApiTest, HistoryComesFromTheRoomArchiveInPages) {
    auto alice = player(a, "alice");
    enter(*alice, 301);
    for (int i = 1; i <= 5; ++i) a.sendMessage(textTo(GotyeRoom(301), "m" + std::to_string(i), "e" + std::to_string(i)));
    // All five results must be in before bob reads, or his first page might be taken from an
    // archive that is still growing.
    ASSERT_TRUE(pumpUntil({&a}, [&] { return alice->sent.size() == 5; }));

    auto bob = player(b, "bob");
    enter(*bob, 301);
    // With pages of 3, the five messages split into m3 to m5 on the first read and m1 to m2 on the
    // second. The number at the end of a history event is what that page added, hence 3 and then
    // 2.
    b.setMessageRequestIncrement(3);
    b.getMessageList(GotyeRoom(301), true);
    ASSERT_TRUE(pumpUntil({&b}, [&] { return bob->has("history"); }));
    EXPECT_EQ(bob->events.back(), "history 0 3");
    // Passing false reads the list the session already holds and asks the server for nothing. Text
    // and extra data are joined so that one comparison covers order, content and duplicates.
    auto texts = [&] {
        std::string out;
        for (const auto& m : b.getMessageList(GotyeRoom(301), false)) out += m.text + "/" + m.extraData() + " ";
        return out;
    };
    EXPECT_EQ(texts(), "m3/e3 m4/e4 m5/e5 ");
    bob->clear();
    b.getMessageList(GotyeRoom(301), true);
    ASSERT_TRUE(pumpUntil({&b}, [&] { return bob->has("history"); }));
    EXPECT_EQ(bob->events.back(), "history 0 2");
    // The older page goes in front of the newer one, so the list stays oldest first and no message
    // is repeated where the pages meet.
    EXPECT_EQ(texts(), "m1/e1 m2/e2 m3/e3 m4/e4 m5/e5 ");
    EXPECT_EQ(b.getMessageList(GotyeRoom(301), false)[0].sender.name, "alice");
}

// What a stranger learns from one private message of the player's (HostilePeer::learn).
HostilePeer::Learned learnFrom(GotyeAPI& api, ChatPlayer& player, HostilePeer& stranger, const std::string& strangerName) {
    // Taken before sending, because the player may already have sent messages and the wait must be
    // for this one.
    const size_t sent = player.sent.size();
    api.sendMessage(textTo(GotyeUser(strangerName), "hello", ""));
    EXPECT_TRUE(pumpUntil({&api}, [&] { return player.sent.size() > sent; }));
    HostilePeer::Heard heard;
    EXPECT_TRUE(stranger.awaitMessage(heard));
    return HostilePeer::learn(heard);
}

TEST_F(GotyeApiTest, ArchiveResultsCountOnlyFromTheArchiveQueriedWithItsQueryId) {
    auto alice = player(a, "alice");
    enter(*alice, 302);
    a.sendMessage(textTo(GotyeRoom(302), "genuine", ""));
    // The genuine message has its result before the forgery is prepared, so the archive has
    // exactly one entry to return.
    ASSERT_TRUE(pumpUntil({&a}, [&] { return alice->sent.size() == 1; }));
    auto bob = player(b, "bob");
    enter(*bob, 302);

    // Another account, having learnt bob's ids from a private message of his, sends him what
    // looks like a page of the room's archive under every query id his next read could
    // have; it reaches bob before the real page does.
    HostilePeer mallory(server->port(), "mallory", "pw-mallory");
    ASSERT_TRUE(mallory.online());
    const HostilePeer::Learned learned = learnFrom(b, *bob, mallory, "mallory");
    // Sent before bob asks, as a forgery that came after the real page would prove nothing.
    ASSERT_TRUE(mallory.send(HostilePeer::forgedHistory(learned, 302, 40)));

    b.getMessageList(GotyeRoom(302), true);
    ASSERT_TRUE(pumpUntil({&b}, [&] { return bob->has("history"); }));
    // One message, the genuine one: a forged entry taken into the page would raise this count.
    EXPECT_EQ(bob->events.back(), "history 0 1");
    const auto& list = b.getMessageList(GotyeRoom(302), false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, "genuine");
    EXPECT_EQ(list[0].sender.name, "alice");
    // Forged entries must not pass as live messages either. The streamed text is evaluated only
    // when the check fails, so received[0] is not touched while the list is empty.
    EXPECT_TRUE(bob->received.empty()) << bob->received[0].sender.name << ": " << bob->received[0].text;
}

// Another account answers the player's next requests, under the ids it has worked out,
// before the server can: each answer counts only from the request's addressee.
TEST_F(GotyeApiTest, AnswersCountOnlyFromWhomTheyWereAskedOf) {
    // The room's archive holds one message alice has not seen.
    auto bob = player(b, "bob");
    enter(*bob, 501);
    b.sendMessage(textTo(GotyeRoom(501), "genuine", ""));
    ASSERT_TRUE(pumpUntil({&b}, [&] { return bob->sent.size() == 1; }));
    auto alice = player(a, "alice");
    enter(*alice, 501);
    HostilePeer mallory(server->port(), "mallory", "pw-mallory");
    ASSERT_TRUE(mallory.online());

    const std::string forbidden =
        "<error type='auth'><forbidden xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>";
    // Every row pairs a forged answer with the request it pretends to answer. The forgery always
    // differs from the truth: it lists bob where the real block list is empty, refuses what the
    // server accepts, or ends the archive page before its one message has come.
    struct Case {
        const char* what;
        const char* stanza;  // the forgery's, under the ids of this prefix
        const char* type;
        const char* prefix;
        std::string inside;
        std::function<void()> ask;
        const char* expected;  // the player's event for the server's own answer
    } cases[] = {
        {"the block list (asked of our own account)", "iq", "result", "q",
         "<blocklist xmlns='urn:xmpp:blocking'><item jid='bob@localhost'/></blocklist>", [&] { a.reqBlockedList(); },
         "blocklist 0"},
        {"the profile's change (asked of our own account)", "iq", "error", "q", forbidden,
         [&] {
             // Starting from the current user changes the info alone and leaves the other fields
             // as they are.
             GotyeUser me = a.getLoginUser();
             me.info = "archer";
             a.reqModifyUserInfo(me, nullptr);
         },
         "modify 0 archer"},
        {"the end of a room's archive page (asked of the room)", "iq", "result", "q",
         "<fin xmlns='urn:xmpp:mam:2' complete='true'/>", [&] { a.getMessageList(GotyeRoom(501), true); },
         "history 0 1"},
        {"a room message's refusal (only the room refuses)", "message", "error", "m", forbidden,
         [&] { a.sendMessage(textTo(GotyeRoom(501), "in room", "")); }, "send 0 in room"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Learnt again in each round, since the requests of the round before have moved the
        // player's counter on.
        const HostilePeer::Learned learned = learnFrom(a, *alice, mallory, "mallory");
        std::string xml;
        // Covers the next eight ids: with a count of 5, numbers 6 to 13 are tried, each after the
        // row's prefix and the learnt salt. The request made by ask() has to fall in this range
        // for the row to test anything.
        for (unsigned long n = learned.count + 1; n <= learned.count + 8; ++n)
            xml += std::string("<") + c.stanza + " type='" + c.type + "' id='" + c.prefix + learned.salt +
                   std::to_string(n) + "' to='" + learned.jid + "'>" + c.inside + "</" + c.stanza + ">";
        // In alice's socket before she asks: she reads them first, once she has asked.
        ASSERT_TRUE(mallory.send(xml));
        // learnFrom() has just left a send event. It must go, or the wait below would end at once
        // on it.
        alice->clear();
        c.ask();
        // Waits for any event and not for the expected one, so that a forged answer that was
        // believed comes out as the wrong event below.
        ASSERT_TRUE(pumpUntil({&a}, [&] { return !alice->events.empty(); }));
        EXPECT_EQ(alice->events.back(), c.expected);
    }
}

// Pushes of the block list count only from the player's own account: the same name on
// another server pushes nothing, and the server's own pushes (another session of the
// player blocks someone) still count. Seen in a room, where the player's session alone
// hides a blocked player's messages.
TEST_F(GotyeApiTest, BlockListPushesCountOnlyFromThePlayersOwnAccount) {
    auto alice = player(a, "alice");
    auto bob = player(b, "bob");
    enter(*alice, 502);
    enter(*bob, 502);
    HostilePeer mallory(server->port(), "mallory", "pw-mallory");
    HostilePeer namesake(server->port(), "alice@elsewhere.localhost", "pw-alice-elsewhere");
    ASSERT_TRUE(mallory.online());
    ASSERT_TRUE(namesake.online());
    const HostilePeer::Learned learned = learnFrom(a, *alice, mallory, "mallory");
    // The second wait is limited to a second and its result is ignored: when bob is hidden,
    // nothing arrives and the full second passes. The caller then checks what alice heard.
    auto bobSays = [&](const std::string& text) {
        alice->clear();
        bob->clear();
        b.sendMessage(textTo(GotyeRoom(502), text, ""));
        ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return !bob->sent.empty(); }));
        pumpUntil({&a}, [&] { return alice->has("receive"); }, 1);
    };
    // The server stamps the real sender on the stanza, so alice's session sees a push from the
    // same name on another host. The target is her full address, learnt from her message to
    // mallory.
    auto push = [&](const std::string& change) {
        return "<iq type='set' id='push' to='" + learned.jid + "'>" + change + "</iq>";
    };

    ASSERT_TRUE(namesake.send(push("<block xmlns='urn:xmpp:blocking'><item jid='bob@localhost'/></block>")));
    bobSays("still heard");
    EXPECT_TRUE(alice->has("receive bob still heard"));

    // A second session of alice makes the block, so the first learns of it only through the
    // server's push.
    GotyeAPI other;
    auto elsewhere = player(other, "alice");
    other.reqAddBlocked(GotyeUser("bob"));
    ASSERT_TRUE(pumpUntil({&other}, [&] { return elsewhere->has("block"); }));
    // A condition that is never true makes this a plain half second of running, time for the push
    // to reach the first session before bob speaks.
    pumpUntil({&a}, [] { return false; }, 0.5);
    bobSays("hidden by the server's push");
    EXPECT_FALSE(alice->has("receive")) << alice->events.back();

    // An unblock without items lifts all blocks in XMPP's blocking protocol, so believing this one
    // would make bob heard again.
    ASSERT_TRUE(namesake.send(push("<unblock xmlns='urn:xmpp:blocking'/>")));
    bobSays("still hidden");
    EXPECT_FALSE(alice->has("receive")) << alice->events.back();
}

TEST_F(GotyeApiTest, EachConversationKeepsItsNewestMessages) {
    auto alice = player(a, "alice");
    auto bob = player(b, "bob");
    enter(*alice, 601);
    enter(*bob, 601);
    // Twenty more than a conversation keeps: m1 to m20 drop out and m21 becomes the oldest,
    // whatever the limit is.
    const int total = static_cast<int>(MessageStore::kLimit) + 20;
    for (int i = 1; i <= total; ++i) a.sendMessage(textTo(GotyeRoom(601), "m" + std::to_string(i), ""));
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return alice->sent.size() == size_t(total) && bob->received.size() == size_t(total); },
                          120));
    // Sender and receiver each hold a list of their own, one filled by sending and one by
    // receiving, and both must be trimmed alike.
    for (GotyeAPI* api : {&a, &b}) {
        const auto& list = api->getMessageList(GotyeRoom(601), false);
        ASSERT_EQ(list.size(), MessageStore::kLimit);
        EXPECT_EQ(list.front().text, "m21");
        EXPECT_EQ(list.back().text, "m" + std::to_string(total));
    }
    // A full list takes no older page.
    bob->clear();
    // The archive still has m1 to m20, but adding them would push the list over its limit, so the
    // page counts 0 and the front stays m21.
    b.getMessageList(GotyeRoom(601), true);
    ASSERT_TRUE(pumpUntil({&b}, [&] { return bob->has("history"); }));
    EXPECT_EQ(bob->events.back(), "history 0 0");
    EXPECT_EQ(b.getMessageList(GotyeRoom(601), false).front().text, "m21");
}

TEST_F(GotyeApiTest, LoginsThatReachNoServerSayWhyAndTheNextLoginWorks) {
    struct Case {
        bool listening;
        int code;
    } cases[] = {{false, GotyeStatusCodeNetworkError}, {true, GotyeStatusCodeTimeout}};
    // With nothing listening the connection is refused at once. With a silent listener the system
    // completes the connection and no one ever answers, so only the time limit ends the login.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listening ? "a listener that never answers" : "nothing listening");
        int fd = -1;
        const int port = loopbackPort(c.listening, fd);
        ASSERT_NE(port, 0);
        GotyeAPI api;
        GotyeConfig config = server->config("alice", "pw-alice");
        config.endpoints = {GotyeEndpoint{"127.0.0.1", port}};
        api.init(config);
        ChatPlayer p(api);
        api.login("alice", nullptr);
        ASSERT_TRUE(pumpUntil({&api}, [&] { return p.has("login"); }, 3 * GotyeAPI::kAnswerTimeout.count()));
        // The whole list is compared: a failed login gives one login event and no logout.
        EXPECT_EQ(p.events, std::vector<std::string>{"login " + std::to_string(c.code) + " alice"});
        // The listener has to stay open until the login has ended, otherwise the timeout case
        // would turn into a refused connection.
        if (fd >= 0) close(fd);

        p.clear();
        // The same session object is configured anew, which shows that the failed attempt leaves
        // nothing behind that blocks the next one.
        api.init(server->config("alice", "pw-alice"));
        api.login("alice", nullptr);
        ASSERT_TRUE(pumpUntil({&api}, [&] { return p.has("login"); }));
        EXPECT_EQ(p.events.front(), "login 0 alice");
    }
}

// A node that takes the connection and says nothing holds the login only for its share of
// the time limit; the next endpoint still logs in within it.
TEST_F(GotyeApiTest, ALoginPassesASilentEndpointForTheNextWithinTheTimeLimit) {
    int fd = -1;
    const int silent = loopbackPort(true, fd);
    ASSERT_NE(silent, 0);
    GotyeConfig config = server->config("alice", "pw-alice");
    // Put in front, so the login meets the silent endpoint before the working one.
    config.endpoints.insert(config.endpoints.begin(), GotyeEndpoint{"127.0.0.1", silent});
    a.init(config);
    ChatPlayer p(a);
    const auto start = std::chrono::steady_clock::now();
    a.login("alice", nullptr);
    // The wait is longer than the limit on purpose: a login that is merely late then fails on the
    // measured time and not on a missing event. The two seconds added below are slack for a slow
    // machine.
    ASSERT_TRUE(pumpUntil({&a}, [&] { return p.has("login"); }, 3 * GotyeAPI::kAnswerTimeout.count()));
    EXPECT_EQ(p.events.front(), "login 0 alice");
    EXPECT_LT(std::chrono::steady_clock::now() - start, GotyeAPI::kAnswerTimeout + std::chrono::seconds(2));
    close(fd);
}

TEST_F(GotyeApiTest, AVoiceDownloadStopsAtItsCapWithoutALengthAnnounced) {
    testing_support::LocalHttpServer http;
    http.addHostileRoutes();
    http.start();
    ChatPlayer p(a);
    GotyeMessage voice = GotyeMessage::createAudioMessage(GotyeRoom(1));
    voice.media.url = http.url("/endless");  // no Content-Length, never ends
    // No login comes first: the download runs over plain HTTP from the address in the message.
    a.downloadMediaInMessage(voice);
    ASSERT_TRUE(pumpUntil({&a}, [&] { return p.has("download"); }, 60));
    EXPECT_EQ(p.events, std::vector<std::string>{"download 5"});
    namespace fs = std::filesystem;
    const fs::path dir = engine::FileUtils::getInstance()->getWritablePath() + "chat";
    // The iterator throws if the directory does not exist, so the download must have created chat/
    // even though it failed. Neither a partial file nor one above the cap may remain in it.
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
        EXPECT_LE(entry.file_size(), Media::kMaxVoiceBytes) << entry.path();
    }
}

TEST_F(GotyeApiTest, ABlockedPlayersMessagesNoLongerArrive) {
    auto alice = player(a, "alice");
    auto carol = player(b, "carol");
    enter(*alice, 401);
    enter(*carol, 401);
    a.reqAddBlocked(GotyeUser("carol"));
    ASSERT_TRUE(pumpUntil({&a}, [&] { return alice->has("block"); }));
    EXPECT_EQ(alice->events.back(), "block 0 carol");
    a.reqBlockedList();
    ASSERT_TRUE(pumpUntil({&a}, [&] { return alice->has("blocklist"); }));
    EXPECT_EQ(alice->events.back(), "blocklist 0 carol");

    b.sendMessage(textTo(GotyeRoom(401), "blocked in room", ""));
    b.sendMessage(textTo(GotyeUser("alice"), "blocked privately", ""));
    // Only the number of results is awaited, not their codes, since what matters here is what
    // alice gets.
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return carol->sent.size() == 2; }));
    // That nothing arrives can be seen only by waiting, so both sessions run for another half
    // second.
    pumpUntil({&a, &b}, [] { return false; }, 0.5);
    EXPECT_TRUE(alice->received.empty());

    a.reqRemoveBlocked(GotyeUser("carol"));
    ASSERT_TRUE(pumpUntil({&a}, [&] { return alice->has("unblock"); }));
    b.sendMessage(textTo(GotyeRoom(401), "welcome back", ""));
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return alice->has("receive"); }));
    EXPECT_EQ(alice->received.back().text, "welcome back");
}

TEST_F(GotyeApiTest, UserInfoIsTheVcard) {
    {
        auto alice = player(a, "alice");
        ASSERT_TRUE(pumpUntil({&a}, [&] { return alice->has("profile"); }));
        GotyeUser me = a.getLoginUser();
        me.info = "guild leader";
        a.reqModifyUserInfo(me, nullptr);
        ASSERT_TRUE(pumpUntil({&a}, [&] { return alice->has("modify"); }));
        EXPECT_EQ(alice->events.back(), "modify 0 guild leader");
        // The first session is logged out and its ChatPlayer ends with this scope, before carol's
        // player is set up on the same object further down.
        a.logout();
        a.mainLoop();
    }
    auto again = player(b, "alice");
    ASSERT_TRUE(pumpUntil({&b}, [&] { return again->has("profile"); }));
    // A new session reads the text back at login, so it was stored on the server and not just kept
    // by the session that changed it.
    EXPECT_EQ(again->events.back(), "profile 0 guild leader");

    // Another player's card, asked for by the name as given: the server answers from the
    // account's JID as it spells it, which is the same JID.
    auto carol = player(a, "carol");
    for (const char* name : {"alice", "ALICE"}) {
        carol->clear();
        a.reqUserInfo(GotyeUser(name));
        ASSERT_TRUE(pumpUntil({&a}, [&] { return carol->has("userinfo"); }));
        // The event repeats the name as it was asked for, so the second round expects "userinfo 0
        // ALICE guild leader".
        EXPECT_EQ(carol->events.back(), std::string("userinfo 0 ") + name + " guild leader");
    }
}

TEST(GotyeApiServerTest, AServerThatDiesGivesOfflineCodesAndLoginWorksAgain) {
    // This test kills its server, so it starts one of its own instead of taking the shared one
    // from the other tests.
    ChatServer server(std::vector<std::pair<std::string, std::string>>{{"dave", "pw-dave"}});
    ASSERT_TRUE(server.running()) << server.error();
    GotyeAPI api;
    api.init(server.config("dave", "pw-dave"));
    ChatPlayer p(api);
    api.login("dave", nullptr);
    ASSERT_TRUE(pumpUntil({&api}, [&] { return p.has("login 0"); }));
    api.enterRoom(GotyeRoom(7));
    ASSERT_TRUE(pumpUntil({&api}, [&] { return p.has("enter 0 7"); }));

    server.kill();
    ASSERT_TRUE(pumpUntil({&api}, [&] { return p.has("logout"); }, 15));
    EXPECT_TRUE(p.has("logout 1"));
    EXPECT_EQ(api.isOnline(), 0);
    // Room membership ends with the connection, so no room is left that a message could still be
    // sent to.
    EXPECT_FALSE(api.isInRoom(GotyeRoom(7)));
    p.clear();
    api.sendMessage(textTo(GotyeRoom(7), "into the void", ""));
    api.enterRoom(GotyeRoom(7));
    api.getMessageList(GotyeRoom(7), true);
    // All three requests are answered in one turn with the offline code 1, in the order they were
    // made. The history event also carries its count, 0.
    api.mainLoop();
    EXPECT_EQ(p.events, (std::vector<std::string>{"send 1 into the void", "enter 1 7", "history 1 0"}));
    p.clear();
    api.login("dave", nullptr);
    ASSERT_TRUE(pumpUntil({&api}, [&] { return p.has("login"); }));
    EXPECT_EQ(p.events, std::vector<std::string>{"login 5 dave"}) << "the server is gone, not the account";

    // The session is not configured again, so the restarted server has to answer at the endpoint
    // given at the start.
    ASSERT_TRUE(server.restart()) << server.error();
    p.clear();
    api.login("dave", nullptr);
    ASSERT_TRUE(pumpUntil({&api}, [&] { return p.has("login"); }));
    EXPECT_EQ(p.events.front(), "login 0 dave");
}

// A lost session is tried again, round after round, until its server is back: the failed
// rounds tell the player nothing, the return is a login and the room entered again.
TEST(GotyeApiServerTest, ALostSessionComesBackByItselfWhenItsServerDoes) {
    ChatServer server(std::vector<std::pair<std::string, std::string>>{{"erin", "pw-erin"}});
    ASSERT_TRUE(server.running()) << server.error();
    GotyeAPI api;
    api.init(server.config("erin", "pw-erin"));
    ChatPlayer p(api);
    api.login("erin", nullptr);
    ASSERT_TRUE(pumpUntil({&api}, [&] { return p.has("login 0") && p.has("profile"); }));
    api.enterRoom(GotyeRoom(8));
    ASSERT_TRUE(pumpUntil({&api}, [&] { return p.has("enter 0 8"); }));
    p.clear();

    server.kill();
    ASSERT_TRUE(pumpUntil({&api}, [&] { return p.has("logout"); }, 15));
    pumpUntil({&api}, [] { return false; }, 2.0);  // a few rounds find nobody
    ASSERT_TRUE(server.restart()) << server.error();
    // Entering the room again is the last step of the return, so waiting for it covers the login
    // before it as well.
    ASSERT_TRUE(pumpUntil({&api}, [&] { return api.isInRoom(GotyeRoom(8)); }, 60));
    std::vector<std::string> seen;
    for (const auto& e : p.events)
        if (e.compare(0, 7, "profile") != 0) seen.push_back(e);
    // The exact list shows that the failed rounds stayed silent and that nothing was reported
    // twice. Profile events are left out above because the new session fetches the profile again.
    EXPECT_EQ(seen, (std::vector<std::string>{"logout 1", "login 0 erin", "enter 0 8"}));
}

}  // namespace
