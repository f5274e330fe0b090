// The IM SDK stand-in's history: pages of a conversation's server archive (MAM, XEP-0313),
// each older than the last, added before the oldest message of the local list. One page
// is fetched at a time, and a result counts only when it comes from the archive queried
// with the query's id: anyone can send the player a message that looks like one.
// Owned by GotyeAPI. Main thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "im/Contacts.h"
#include "im/Delivery.h"
#include "im/MessageStore.h"
#include "im/Rooms.h"
#include "im/Session.h"

namespace gotyeapi {

class Archive : public SessionPart {
public:
    Archive(Session& session, Delivery& delivery, MessageStore& store, const Contacts& contacts, const Rooms& rooms);

    void setIncrement(int increment);
    // Fetches the next older page of the conversation; onGetMessageList reports it.
    void fetchOlder(const GotyeChatTarget& conversation);

    bool take(Stanza* stanza) override;
    void sessionEnded(bool resumable) override;

private:
    struct Paging {
        std::string oldest;  // first archive id of the oldest page fetched
        bool complete = false;
    };
    void handleResult(Stanza* message, Stanza* result);

    Session& _session;
    Delivery& _delivery;
    MessageStore& _store;
    const Contacts& _contacts;
    const Rooms& _rooms;
    std::map<std::string, Paging> _paging;
    int _increment = 20;
    std::string _fetchingKey;            // the conversation of the page being fetched
    std::string _queryId;                // its query's id
    std::string _archiveJid;             // the archive asked: the room, or our own account
    std::vector<GotyeMessage> _pending;  // that page's messages so far
};

}  // namespace gotyeapi
