// Local message lists.
#include "im/MessageStore.h"

namespace gotyeapi {

// The prefix keeps a user named "7" apart from room 7: "user:7" and "room:7".
std::string MessageStore::keyOf(const GotyeChatTarget& conversation) {
    return conversation.type == GotyeChatTargetTypeRoom
               ? "room:" + std::to_string(static_cast<uint32_t>(conversation.id))
               : "user:" + conversation.name;
}

void MessageStore::add(const GotyeChatTarget& conversation, const GotyeMessage& message) {
    Conversation& c = _conversations[keyOf(conversation)];
    // A message whose archive id is already listed is dropped; one without an id cannot be checked
    // and is added.
    if (!message.archiveId.empty() && !c.archiveIds.insert(message.archiveId).second) return;
    c.messages.push_back(message);
    c.trim();
}

void MessageStore::Conversation::trim() {
    while (messages.size() > kLimit) {
        // The id goes with its message, so the set does not outgrow the list.
        if (!messages.front().archiveId.empty()) archiveIds.erase(messages.front().archiveId);
        messages.pop_front();
    }
}

bool MessageStore::full(const std::string& key) const {
    auto it = _conversations.find(key);
    return it != _conversations.end() && it->second.messages.size() >= kLimit;
}

int MessageStore::addOlder(const std::string& key, std::vector<GotyeMessage> page) {
    Conversation& c = _conversations[key];
    // Room for the newest of the page only.
    const size_t room = kLimit > c.messages.size() ? kLimit - c.messages.size() : 0;
    std::vector<GotyeMessage> older;
    // The page is oldest first and is walked from its end. With room for 2, the page a, b, c
    // collects c, b, and the reversed insert puts b, c in front. Duplicates use up no room.
    for (auto it = page.rbegin(); it != page.rend() && older.size() < room; ++it)
        if (it->archiveId.empty() || c.archiveIds.insert(it->archiveId).second) older.push_back(std::move(*it));
    c.messages.insert(c.messages.begin(), older.rbegin(), older.rend());
    return static_cast<int>(older.size());
}

// An unknown conversation yields a shared empty list and is not created. The reference follows
// later additions.
const MessageStore::List& MessageStore::list(const GotyeChatTarget& conversation) const {
    static const List kNone;
    auto it = _conversations.find(keyOf(conversation));
    return it == _conversations.end() ? kNone : it->second.messages;
}

}  // namespace gotyeapi
