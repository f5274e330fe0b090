// Local push notifications through the app's Java part: message entries, the push alias
// and tags, and the notification switch, each one static Java call. Instances carry no
// state; each is kept for the process by the list create() fills. Main thread.
#pragma once

#include <string>

class PushMessage {
public:
    static PushMessage* create();

    void addMessages(int id, bool repeat, std::string title, std::string text, int when);
    void setAliasAndTags(std::string alias, std::string tags);
    void setIsPush(bool on);

private:
    PushMessage() = default;
};
