// The IM SDK stand-in's contacts: the player's block list (XEP-0191, kept in step with the
// server's pushes) and user info as the vCard's DESC (vcard-temp). Owned by GotyeAPI.
// Main thread.
#pragma once

#include <set>
#include <string>

#include "im/Delivery.h"
#include "im/Session.h"

namespace gotyeapi {

class Contacts : public SessionPart {
public:
    Contacts(Session& session, Delivery& delivery) : _session(session), _delivery(delivery) {}

    void reqAddBlocked(const GotyeUser& user) { changeBlock(user, true); }
    void reqRemoveBlocked(const GotyeUser& user) { changeBlock(user, false); }
    void reqBlockedList() { fetchBlockList(true); }
    bool isBlocked(const std::string& name) const { return _blocked.count(name) != 0; }

    void reqModifyUserInfo(const GotyeUser& user);
    void reqUserInfo(const GotyeUser& user);

    bool take(Stanza* stanza) override;
    void sessionStarted(bool resumed) override;

private:
    void fetchBlockList(bool report);
    void changeBlock(const GotyeUser& user, bool add);
    void fetchProfile();

    Session& _session;
    Delivery& _delivery;
    std::set<std::string> _blocked;  // chat names
};

}  // namespace gotyeapi
