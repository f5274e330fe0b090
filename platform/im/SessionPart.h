// A part of the IM SDK stand-in that lives on the session: it is offered the server's
// stanzas and told when a session starts and ends. Implemented by the rooms, the archive
// and the contacts; called by Session on the main thread.
#pragma once

#include "im/Stanzas.h"

namespace gotyeapi {

class SessionPart {
public:
    virtual ~SessionPart() = default;
    // A stanza from the server that no pending request claimed; true when this part took it.
    virtual bool take(Stanza* stanza) = 0;
    // `resumed`: a lost session re-established, which the part carries on.
    virtual void sessionStarted(bool resumed) {}
    // The session ended (asked or not): whatever waited on it fails as offline.
    // `resumable`: it was lost and is being re-established.
    virtual void sessionEnded(bool resumable) {}
};

}  // namespace gotyeapi
