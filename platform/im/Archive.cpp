// Archive pages over MAM with RSM paging.
#include "im/Archive.h"

#include <strophe.h>

#include <algorithm>
#include <cstring>

#include "engine/base/Log.h"

namespace gotyeapi {

Archive::Archive(Session& session, Delivery& delivery, MessageStore& store, const Contacts& contacts,
                 const Rooms& rooms)
    : _session(session), _delivery(delivery), _store(store), _contacts(contacts), _rooms(rooms) {}

void Archive::setIncrement(int increment) { _increment = std::max(1, std::min(increment, 100)); }

void Archive::fetchOlder(const GotyeChatTarget& target) {
    auto report = [this](GotyeStatusCode code) {
        _delivery.post([code](GotyeDelegate& d) { d.onGetMessageList(code, 0, false); });
    };
    if (!_session.online()) return report(GotyeStatusCodeOffline);
    if (!_fetchingKey.empty()) return report(GotyeStatusCodeBusy);
    const std::string key = MessageStore::keyOf(target);
    Paging& paging = _paging[key];
    if (paging.complete) return report(GotyeStatusCodeOK);
    xmpp_ctx_t* ctx = _session.ctx();
    xmpp_stanza_t* iq = xmpp_iq_new(ctx, "set", nullptr);
    const bool room = target.type == GotyeChatTargetTypeRoom;
    if (room) xmpp_stanza_set_to(iq, _session.roomJid(static_cast<uint32_t>(target.id)).c_str());
    xmpp_stanza_t* query = adopt(iq, element(ctx, "query", kNsMam));
    const std::string queryId = _session.nextId("h");
    xmpp_stanza_set_attribute(query, "queryid", queryId.c_str());
    if (!room) {
        // A private conversation: our own archive, filtered to the partner.
        xmpp_stanza_t* form = adopt(query, element(ctx, "x", "jabber:x:data"));
        xmpp_stanza_set_type(form, "submit");
        xmpp_stanza_t* field = adopt(form, element(ctx, "field"));
        xmpp_stanza_set_attribute(field, "var", "FORM_TYPE");
        xmpp_stanza_set_type(field, "hidden");
        addText(ctx, field, "value", kNsMam);
        field = adopt(form, element(ctx, "field"));
        xmpp_stanza_set_attribute(field, "var", "with");
        addText(ctx, field, "value", _session.userJid(target.name));
    }
    xmpp_stanza_t* set = adopt(query, element(ctx, "set", kNsRsm));
    addText(ctx, set, "max", std::to_string(_increment));
    addText(ctx, set, "before", paging.oldest);
    _fetchingKey = key;
    _queryId = queryId;
    _archiveJid = room ? _session.roomJid(static_cast<uint32_t>(target.id)) : _session.userJid(_session.nick());
    _session.sendIq(iq, [this, key](Stanza* reply, GotyeStatusCode code) {
        std::vector<GotyeMessage> fetched = std::move(_pending);
        _pending.clear();
        if (_fetchingKey == key) _fetchingKey.clear();
        Paging& page = _paging[key];
        int added = 0;
        if (code == GotyeStatusCodeOK) {
            xmpp_stanza_t* fin = child(reply, "fin", kNsMam);
            page.complete = attr(fin, "complete") == "true" || fetched.empty();
            xmpp_stanza_t* set = child(fin, "set", kNsRsm);
            const std::string first = textOf(set ? xmpp_stanza_get_child_by_name(set, "first") : nullptr);
            if (!first.empty()) page.oldest = first;
            added = _store.addOlder(key, std::move(fetched));
        }
        const bool more = code == GotyeStatusCodeOK && !page.complete && !_store.full(key);
        _delivery.post([code, added, more](GotyeDelegate& d) { d.onGetMessageList(code, added, more); });
    });
}

bool Archive::take(Stanza* stanza) {
    if (strcmp(xmpp_stanza_get_name(stanza), "message") != 0) return false;
    xmpp_stanza_t* result = child(stanza, "result", kNsMam);
    if (!result) return false;
    handleResult(stanza, result);
    return true;
}

void Archive::sessionEnded(bool) {
    _pending.clear();
    if (_fetchingKey.empty()) return;
    _fetchingKey.clear();
    _delivery.post([](GotyeDelegate& d) { d.onGetMessageList(GotyeStatusCodeOffline, 0, false); });
}

// One archived message of the page being fetched.
void Archive::handleResult(Stanza* stanza, Stanza* result) {
    // Our own archive's results may come without a sender: the account's server sent them.
    const std::string sender = attr(stanza, "from");
    const bool ownArchive = _fetchingKey.compare(0, 5, "user:") == 0;
    const bool fromArchive = sameJid(Jid(sender).bare(), _archiveJid) || (sender.empty() && ownArchive);
    if (_fetchingKey.empty() || !fromArchive || attr(result, "queryid") != _queryId) {
        engine::log(engine::LogLevel::Warn, kLogTag, "archive result from %s (query %s) dropped: not the answer asked for",
                    sender.empty() ? "(none)" : sender.c_str(), attr(result, "queryid").c_str());
        return;
    }
    xmpp_stanza_t* forwarded = child(result, "forwarded", kNsForward);
    xmpp_stanza_t* original = forwarded ? xmpp_stanza_get_child_by_name(forwarded, "message") : nullptr;
    if (!original) return;
    GotyeMessage message = GotyeMessage::createTextMessage(GotyeChatTarget(), "");
    if (!_rooms.readPayload(original, message)) return;
    message.archiveId = attr(result, "id");
    if (xmpp_stanza_t* delay = child(forwarded, "delay", kNsDelay)) message.date = stampSeconds(attr(delay, "stamp"));
    Jid from(attr(original, "from"));
    if (_fetchingKey.compare(0, 5, "room:") == 0) {
        uint32_t room = 0;
        if (!sameJid(from.bare(), _archiveJid) || !roomIdOf(from.node, room) || from.resource.empty()) return;
        if (_contacts.isBlocked(from.resource)) return;
        message.receiver = GotyeRoom(room);
        message.sender = GotyeUser(from.resource);
    } else {
        Jid to(attr(original, "to"));
        if (from.node == _session.nick()) {
            message.sender = _session.user();
            message.receiver = GotyeUser(to.node);
        } else {
            if (_contacts.isBlocked(from.node)) return;
            message.sender = GotyeUser(from.node);
            message.receiver = _session.user();
        }
    }
    _pending.push_back(std::move(message));
}

}  // namespace gotyeapi
