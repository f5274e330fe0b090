// Local message lists.
#include "im/MessageStore.h"

namespace gotyeapi {

std::string MessageStore::keyOf(const GotyeChatTarget& conversation) {
    return conversation.type == GotyeChatTargetTypeRoom
               ? "room:" + std::to_string(static_cast<uint32_t>(conversation.id))
               : "user:" + conversation.name;
}

void MessageStore::add(const GotyeChatTarget& conversation, const GotyeMessage& message) {
    Conversation& c = _conversations[keyOf(conversation)];
    if (!message.archiveId.empty() && !c.archiveIds.insert(message.archiveId).second) return;
    c.messages.push_back(message);
}

int MessageStore::addOlder(const std::string& key, std::vector<GotyeMessage> page) {
    Conversation& c = _conversations[key];
    List older;
    for (GotyeMessage& m : page)
        if (m.archiveId.empty() || c.archiveIds.insert(m.archiveId).second) older.push_back(std::move(m));
    c.messages.insert(c.messages.begin(), older.begin(), older.end());
    return static_cast<int>(older.size());
}

const MessageStore::List& MessageStore::list(const GotyeChatTarget& conversation) const {
    static const List kNone;
    auto it = _conversations.find(keyOf(conversation));
    return it == _conversations.end() ? kNone : it->second.messages;
}

}  // namespace gotyeapi
