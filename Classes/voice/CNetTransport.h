// The interface of one blocking background task run by a transport thread: the work, and
// the two completion calls the thread makes on its own thread afterwards. No data; the
// thread never owns, retains or releases a task. Worker thread.
#pragma once

#include "engine/base/StopToken.h"

class CNetTransport {
public:
    virtual bool transport() { return true; }
    // What the transport thread runs: transport(), for a task that can give up when `stop`
    // is set (the process ends) overridden to hand the token to its transfer.
    virtual bool transportOrStop(const engine::StopToken& stop) { return transport(); }
    virtual bool abort() { return true; }
    // Right after transport() returned true ("Compelte" is the operation's name).
    virtual void onTransportCompelte() {}
    // Right after transport() returned false.
    virtual void onTransportFail() {}

protected:
    // Tasks are owned through their other base; nobody deletes one through this interface.
    ~CNetTransport() = default;
};
