// The one channel between the scripts and the publisher's SDK: scripts send requests by
// message id through dispatchEvent, and the SDK's login and exit answers come back to
// them as named events. Made by create() and kept for the process by the list of routers
// (listeners hold plain pointers to it). Main thread only.
#pragma once

#include <string>

#include "app/LuaDelegate.h"

class OrvelMessage : public LuaDelegate {
public:
    static OrvelMessage* create();

    int OnUseLoginEvent(const std::string& data);
    int SetUserListener(const std::string& data);
    int Logout(const std::string& data);
    int SetExtRoleData(const std::string& data);
    int OpenNotice(const std::string& data);
    int SetRoleInfo(const std::string& json);
    int Exit(const std::string& data);
    int sendHardware(const std::string& data);

    // Sends ORVEL_S2C_LOGIN {"result": result, "event": event}; 0 when no script listens.
    int LoginResult(int result, std::string event);
    // Sends ORVEL_S2C_EXIT when a script listens.
    int onGameExit();

private:
    OrvelMessage();
};
