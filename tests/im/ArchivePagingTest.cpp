// History paging over a room archive of 10,000 messages, on Prosody and on a two-node
// ejabberd cluster (written through one node, read through the other): the SDK's pages
// come newest first with RSM "before" cursors, each the one just older than the last,
// until the local list is full; and the server hands out the whole archive in such pages,
// in order, down to the oldest message (on the cluster, again with node 1 killed).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ArchiveReader.h"
#include "support/ChatPlayer.h"
#include "support/ChatServer.h"

using namespace gotyeapi;
using namespace chat_test;

namespace {

constexpr int kArchived = 10000;

// Sends "m1".."m<count>" to `room` as fast as the room confirms them.
bool fill(GotyeAPI& api, ChatPlayer& p, uint32_t room, int count) {
    const int batch = 200;  // well inside the echo's time limit
    for (int sent = 0; sent < count;) {
        const int upto = std::min(count, sent + batch);
        for (int i = sent + 1; i <= upto; ++i)
            api.sendMessage(GotyeMessage::createTextMessage(GotyeRoom(room), "m" + std::to_string(i)));
        if (!pumpUntil({&api}, [&] { return p.sent.size() == size_t(upto); }, 60)) return false;
        sent = upto;
    }
    for (const auto& m : p.sent)
        if (!p.has("send 0 " + m.text)) return false;
    return true;
}

// The server hands out room 9's whole archive, read through `node` apart from the SDK, in
// pages of 20 newest first: "m1".."m<kArchived>" in order, the last page marked complete.
void expectWholeArchive(const ChatServer& server, int node) {
    ArchiveReader reader("127.0.0.1", server.port(node), "localhost", "bob", "pw-bob");
    const auto pages = reader.readRoom("9@conference.localhost", 20);
    ASSERT_EQ(pages.size(), size_t(kArchived / 20)) << reader.error() << " (node " << node << ")";
    std::vector<std::string> archived;  // oldest first
    for (size_t p = pages.size(); p-- > 0;) {
        EXPECT_EQ(pages[p].bodies.size(), 20u) << "page " << p + 1;
        EXPECT_EQ(pages[p].complete, p + 1 == pages.size()) << "page " << p + 1;
        archived.insert(archived.end(), pages[p].bodies.begin(), pages[p].bodies.end());
    }
    ASSERT_EQ(archived.size(), size_t(kArchived));
    for (int i = 0; i < kArchived; ++i) ASSERT_EQ(archived[i], "m" + std::to_string(i + 1)) << "at " << i;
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
    ASSERT_TRUE(fill(a, alice, 9, kArchived));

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
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ArchivePagingTest, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("Prosody") : std::string("EjabberdCluster");
                         });

}  // namespace
