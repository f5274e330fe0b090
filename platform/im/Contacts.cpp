// Block list and vCards over XMPP.
#include "im/Contacts.h"

#include <strophe.h>

#include <cstring>

namespace gotyeapi {

void Contacts::sessionStarted(bool) {
    fetchBlockList(false);
    fetchProfile();
}

// Pushes of our block list from the server. RFC 6121 2.1.6 and XEP-0191: a push comes with
// no `from` or from our own bare JID; from anyone else it is another's word, refused as
// any request no part offers.
bool Contacts::take(Stanza* iq) {
    if (strcmp(xmpp_stanza_get_name(iq), "iq") != 0 || attr(iq, "type") != "set") return false;
    const std::string from = attr(iq, "from");
    const bool fromServer = from.empty() || sameJid(from, _session.userJid(_session.nick()));
    xmpp_stanza_t* block = child(iq, "block", kNsBlocking);
    xmpp_stanza_t* unblock = child(iq, "unblock", kNsBlocking);
    if (!fromServer || (!block && !unblock)) return false;
    xmpp_stanza_t* list = block ? block : unblock;
    if (unblock && !xmpp_stanza_get_children(unblock)) _blocked.clear();
    for (xmpp_stanza_t* item = xmpp_stanza_get_children(list); item; item = xmpp_stanza_get_next(item)) {
        const std::string node = Jid(attr(item, "jid")).node;
        if (node.empty()) continue;
        if (block) _blocked.insert(node);
        else _blocked.erase(node);
    }
    StanzaRef reply(xmpp_iq_new(_session.ctx(), "result", attr(iq, "id").c_str()));
    if (!from.empty()) xmpp_stanza_set_to(reply.s, from.c_str());
    _session.send(reply.s);
    return true;
}

void Contacts::fetchBlockList(bool report) {
    xmpp_ctx_t* ctx = _session.ctx();
    xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", nullptr);
    adopt(iq, element(ctx, "blocklist", kNsBlocking));
    _session.sendIq(iq, [this, report](Stanza* reply, GotyeStatusCode code) {
        std::vector<GotyeUser> users;
        if (code == GotyeStatusCodeOK) {
            _blocked.clear();
            xmpp_stanza_t* list = child(reply, "blocklist", kNsBlocking);
            for (xmpp_stanza_t* item = list ? xmpp_stanza_get_children(list) : nullptr; item;
                 item = xmpp_stanza_get_next(item)) {
                const std::string node = Jid(attr(item, "jid")).node;
                if (node.empty()) continue;
                _blocked.insert(node);
                users.emplace_back(node);
            }
        }
        if (report) _delivery.post([code, users](GotyeDelegate& d) { d.onGetBlockedList(code, users); });
    });
}

void Contacts::changeBlock(const GotyeUser& user, bool add) {
    auto report = [this, user, add](GotyeStatusCode code) {
        _delivery.post([code, user, add](GotyeDelegate& d) {
            if (add) d.onAddBlocked(code, user);
            else d.onRemoveBlocked(code, user);
        });
    };
    if (!validName(user.name)) return report(GotyeStatusCodeInvalidArgument);
    xmpp_ctx_t* ctx = _session.ctx();
    xmpp_stanza_t* iq = xmpp_iq_new(ctx, "set", nullptr);
    xmpp_stanza_t* list = adopt(iq, element(ctx, add ? "block" : "unblock", kNsBlocking));
    xmpp_stanza_t* item = adopt(list, element(ctx, "item"));
    xmpp_stanza_set_attribute(item, "jid", _session.userJid(user.name).c_str());
    _session.sendIq(iq, [this, user, add, report](Stanza*, GotyeStatusCode code) {
        if (code == GotyeStatusCodeOK) {
            if (add) _blocked.insert(user.name);
            else _blocked.erase(user.name);
        }
        report(code);
    });
}

// --- vCards ----------------------------------------------------------------------------------

void Contacts::fetchProfile() {
    xmpp_ctx_t* ctx = _session.ctx();
    xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", nullptr);
    adopt(iq, element(ctx, "vCard", kNsVcard));
    _session.sendIq(iq, [this](Stanza* reply, GotyeStatusCode code) {
        if (code == GotyeStatusCodeOK) {
            xmpp_stanza_t* card = child(reply, "vCard", kNsVcard);
            _session.user().info = textOf(card ? xmpp_stanza_get_child_by_name(card, "DESC") : nullptr);
        } else if (code == GotyeStatusCodeInvalidArgument) {
            code = GotyeStatusCodeOK;  // no card yet
        }
        GotyeUser user = _session.user();
        _delivery.post([code, user](GotyeDelegate& d) { d.onGetProfile(code, user); });
    });
}

void Contacts::reqModifyUserInfo(const GotyeUser& user) {
    xmpp_ctx_t* ctx = _session.ctx();
    xmpp_stanza_t* iq = xmpp_iq_new(ctx, "set", nullptr);
    xmpp_stanza_t* card = adopt(iq, element(ctx, "vCard", kNsVcard));
    addText(ctx, card, "NICKNAME", _session.nick());
    addText(ctx, card, "DESC", user.info);
    _session.sendIq(iq, [this, user](Stanza*, GotyeStatusCode code) {
        if (code == GotyeStatusCodeOK) _session.user().info = user.info;
        GotyeUser changed = _session.user();
        _delivery.post([code, changed](GotyeDelegate& d) { d.onModifyUserInfo(code, changed); });
    });
}

void Contacts::reqUserInfo(const GotyeUser& user) {
    if (!validName(user.name)) {
        _delivery.post([user](GotyeDelegate& d) { d.onGetUserInfo(GotyeStatusCodeInvalidArgument, user); });
        return;
    }
    xmpp_ctx_t* ctx = _session.ctx();
    xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", nullptr);
    xmpp_stanza_set_to(iq, _session.userJid(user.name).c_str());
    adopt(iq, element(ctx, "vCard", kNsVcard));
    _session.sendIq(iq, [this, user](Stanza* reply, GotyeStatusCode code) {
        GotyeUser found = user;
        xmpp_stanza_t* card = child(reply, "vCard", kNsVcard);
        if (card) found.info = textOf(xmpp_stanza_get_child_by_name(card, "DESC"));
        _delivery.post([code, found](GotyeDelegate& d) { d.onGetUserInfo(code, found); });
    });
}

}  // namespace gotyeapi
