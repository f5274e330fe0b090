// The messages the IM SDK stand-in holds locally, one list per conversation (a room or a
// private partner), oldest first: live messages are added at the end, archive pages before
// the oldest. A message the server archived is held once. Owned by GotyeAPI. Main thread.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "im/GotyeMessage.h"

namespace gotyeapi {

class MessageStore {
public:
    using List = std::vector<GotyeMessage>;

    static std::string keyOf(const GotyeChatTarget& conversation);

    // A live message, newest of its conversation.
    void add(const GotyeChatTarget& conversation, const GotyeMessage& message);
    // A page older than everything held; returns how many were new.
    int addOlder(const std::string& key, std::vector<GotyeMessage> page);
    // The conversation's list; stays valid until the next change.
    const List& list(const GotyeChatTarget& conversation) const;

private:
    struct Conversation {
        List messages;
        std::set<std::string> archiveIds;
    };
    std::map<std::string, Conversation> _conversations;
};

}  // namespace gotyeapi
