// The messages the IM SDK stand-in holds locally, one list per conversation (a room or a
// private partner), oldest first: live messages are added at the end, archive pages before
// the oldest. A message the server archived is held once. Each list keeps its newest
// kLimit messages, so a long session's memory stays flat. Owned by GotyeAPI. Main thread.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "im/GotyeMessage.h"

namespace gotyeapi {

class MessageStore {
public:
    using List = std::deque<GotyeMessage>;
    // Twenty-five of the history pages a player scrolls through.
    static constexpr size_t kLimit = 500;

    static std::string keyOf(const GotyeChatTarget& conversation);

    // A live message, newest of its conversation.
    void add(const GotyeChatTarget& conversation, const GotyeMessage& message);
    // A page older than everything held; returns how many were new and kept (none once
    // the list is full: it keeps the newest).
    int addOlder(const std::string& key, std::vector<GotyeMessage> page);
    bool full(const std::string& key) const;
    // The conversation's list; stays valid until the next change.
    const List& list(const GotyeChatTarget& conversation) const;

private:
    struct Conversation {
        List messages;
        std::set<std::string> archiveIds;  // of the messages held
        void trim();
    };
    std::map<std::string, Conversation> _conversations;
};

}  // namespace gotyeapi
