// The local lists on their own: the newest messages kept, archive pages before them, and a
// message the server archived held once, however it came.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "im/GotyeRoom.h"
#include "im/MessageStore.h"

using namespace gotyeapi;

namespace {

GotyeMessage archived(int n) {
    GotyeMessage m = GotyeMessage::createTextMessage(GotyeRoom(1), "m" + std::to_string(n));
    m.archiveId = "a" + std::to_string(n);
    return m;
}

std::vector<GotyeMessage> page(int from, int to) {
    std::vector<GotyeMessage> out;
    for (int n = from; n <= to; ++n) out.push_back(archived(n));
    return out;
}

TEST(MessageStore, OlderPagesGoFirstAndAnArchivedMessageIsHeldOnce) {
    MessageStore store;
    const GotyeRoom room(1);
    store.add(room, archived(9));
    store.add(room, archived(9));  // its echo and the same message again
    EXPECT_EQ(store.addOlder(MessageStore::keyOf(room), page(7, 9)), 2) << "m9 is held already";
    const auto& list = store.list(room);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].text, "m7");
    EXPECT_EQ(list[2].text, "m9");
    EXPECT_TRUE(store.list(GotyeRoom(2)).empty());
}

TEST(MessageStore, AFullListKeepsTheNewestAndTakesNoOlderPage) {
    MessageStore store;
    const GotyeRoom room(1);
    const int limit = static_cast<int>(MessageStore::kLimit);
    // A page that only partly fits keeps its newest messages.
    for (int n = 101; n <= 100 + limit - 5; ++n) store.add(room, archived(n));
    EXPECT_EQ(store.addOlder(MessageStore::keyOf(room), page(81, 100)), 5);
    EXPECT_EQ(store.list(room).front().text, "m96");
    EXPECT_TRUE(store.full(MessageStore::keyOf(room)));
    EXPECT_EQ(store.addOlder(MessageStore::keyOf(room), page(61, 80)), 0);
    // Live messages push the oldest out; one pushed out may be held again.
    store.add(room, archived(10000));
    store.add(room, archived(96));
    const auto& list = store.list(room);
    ASSERT_EQ(list.size(), MessageStore::kLimit);
    EXPECT_EQ(list.front().text, "m98");
    EXPECT_EQ(list.back().text, "m96");
}

}  // namespace
