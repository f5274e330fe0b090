// History paging over a room archive of 10,000 messages, on Prosody and on a two-node
// ejabberd cluster (written through one node, read through the other): the SDK's pages
// come newest first with RSM "before" cursors, each the one just older than the last,
// until the local list is full; and the server hands out the whole archive in such pages,
// in order, down to the oldest message (on the cluster, again with node 1 killed, and once
// node 1 rejoined, with what was written while it was down). The cluster's archive backend
// answers every query and purge as ejabberd's own Mnesia archive does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ArchiveReader.h"
#include "support/ChatPlayer.h"
#include "support/ChatServer.h"
#include "support/TestSupport.h"

using namespace gotyeapi;
using namespace chat_test;

namespace {

constexpr int kArchived = 10000;

// Sends "m<first>".."m<first + count - 1>" to `room` as fast as the room confirms them.
bool fill(GotyeAPI& api, ChatPlayer& p, uint32_t room, int first, int count) {
    const int batch = 200;  // well inside the echo's time limit
    const size_t already = p.sent.size();
    for (int sent = 0; sent < count;) {
        const int upto = std::min(count, sent + batch);
        for (int i = sent; i < upto; ++i)
            api.sendMessage(GotyeMessage::createTextMessage(GotyeRoom(room), "m" + std::to_string(first + i)));
        if (!pumpUntil({&api}, [&] { return p.sent.size() == already + upto; }, 60)) return false;
        sent = upto;
    }
    for (size_t i = already; i < p.sent.size(); ++i)
        if (!p.has("send 0 " + p.sent[i].text)) return false;
    return true;
}

// The server hands out room 9's whole archive, read through `node` apart from the SDK, in
// pages of 20 newest first: "m1".."m<count>" in order, the last page marked complete.
void expectWholeArchive(const ChatServer& server, int node, int count = kArchived) {
    ArchiveReader reader("127.0.0.1", server.port(node), "localhost", "bob", "pw-bob");
    const auto pages = reader.readRoom("9@conference.localhost", 20);
    ASSERT_EQ(pages.size(), size_t(count / 20)) << reader.error() << " (node " << node << ")";
    std::vector<std::string> archived;  // oldest first
    for (size_t p = pages.size(); p-- > 0;) {
        EXPECT_EQ(pages[p].bodies.size(), 20u) << "page " << p + 1;
        EXPECT_EQ(pages[p].complete, p + 1 == pages.size()) << "page " << p + 1;
        archived.insert(archived.end(), pages[p].bodies.begin(), pages[p].bodies.end());
    }
    ASSERT_EQ(archived.size(), size_t(count));
    for (int i = 0; i < count; ++i) ASSERT_EQ(archived[i], "m" + std::to_string(i + 1)) << "at " << i;
}

class ArchivePagingTest : public ::testing::TestWithParam<int> {};

TEST_P(ArchivePagingTest, PagesComeNewestFirstWithoutGapsFillingTheLocalListAndTheArchiveReachesTheOldest) {
    ChatServer server({{"alice", "pw-alice"}, {"bob", "pw-bob"}}, GetParam());
    ASSERT_TRUE(server.running()) << server.error();
    const int readerNode = GetParam() > 1 ? 2 : 1;  // on a cluster, the other node
    GotyeAPI a, b;
    a.init(server.config("alice", "pw-alice"));
    b.init(server.config("bob", "pw-bob", readerNode));
    ChatPlayer alice(a), bob(b);
    a.login("alice", nullptr);
    b.login("bob", nullptr);
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return alice.has("login 0") && bob.has("login 0"); }, 15));
    a.enterRoom(GotyeRoom(9));
    ASSERT_TRUE(pumpUntil({&a}, [&] { return alice.has("enter 0 9"); }, 15));
    ASSERT_TRUE(fill(a, alice, 9, 1, kArchived));

    b.setMessageRequestIncrement(20);
    const size_t pages = MessageStore::kLimit / 20;
    for (size_t page = 1; page <= pages + 1; ++page) {
        bob.clear();
        b.getMessageList(GotyeRoom(9), true);
        ASSERT_TRUE(pumpUntil({&b}, [&] { return bob.has("history"); }, 15)) << "page " << page;
        EXPECT_EQ(bob.events.back(), page <= pages ? "history 0 20" : "history 0 0") << "page " << page;
    }
    const auto& list = b.getMessageList(GotyeRoom(9), false);
    ASSERT_EQ(list.size(), MessageStore::kLimit);
    for (size_t i = 0; i < list.size(); ++i)
        ASSERT_EQ(list[i].text, "m" + std::to_string(kArchived - MessageStore::kLimit + 1 + i)) << "at " << i;

    expectWholeArchive(server, readerNode);
    if (GetParam() > 1) {
        // The room and the archive writes ran on node 1: node 2's copy is the whole archive.
        server.kill(1);
        expectWholeArchive(server, 2);
        // What the room takes in on node 2 meanwhile is on node 1's copy once it is back.
        bob.clear();
        b.enterRoom(GotyeRoom(9));
        ASSERT_TRUE(pumpUntil({&b}, [&] { return bob.has("enter 0 9"); }, 30)) << "bob entering room 9 on node 2";
        ASSERT_TRUE(fill(b, bob, 9, kArchived + 1, 20));
        ASSERT_TRUE(server.restart(1)) << server.error();
        expectWholeArchive(server, 1, kArchived + 20);
    }
}

// ejabberd's own Mnesia archive and the cluster's backend are given the same messages on a
// node of the test's own; every query of a table of filters and cursors (ids doubled, ids
// between and past the stored ones, cursors not written as ids are) and every purge must
// be answered alike (archive_backend_check.erl, which runs on the node).
TEST(ClusterArchiveTest, AnswersEveryQueryAndPurgeAsEjabberdsOwnMnesiaArchiveDoes) {
    ChatServer server({}, 1);
    ASSERT_TRUE(server.running()) << server.error();
    const std::string checkDir = server.dir() + "/check";
    ASSERT_EQ(testing_support::run({"/bin/mkdir", "-p", checkDir}).exitCode, 0);
    const auto compiled = testing_support::run(
        {"/usr/bin/env", "erlc", "-o", checkDir, testing_support::sourceDir() + "/tests/im/archive_backend_check.erl"});
    ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
    const auto checked = testing_support::run({"/bin/bash", testing_support::sourceDir() + "/scripts/chat-server.sh",
                                               "eval", server.dir(), "1",
                                               "code:add_patha(\"" + checkDir + "\"), archive_backend_check:run()."},
                                              300);
    EXPECT_EQ(checked.out.rfind("{ok, {agree, ", 0), 0u) << checked.out << checked.err;
}

INSTANTIATE_TEST_SUITE_P(Servers, ArchivePagingTest, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("Prosody") : std::string("EjabberdCluster");
                         });

}  // namespace
