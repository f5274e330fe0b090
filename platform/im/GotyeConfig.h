// Where the IM SDK stand-in connects and as whom: given by the app's Java part when it
// initialises the SDK. Plain record; any thread.
#pragma once

#include <string>

namespace gotyeapi {

struct GotyeConfig {
    std::string host;       // the XMPP server's address
    int port = 5222;
    std::string domain;     // the XMPP domain of the accounts ("" = host)
    std::string account;    // this device's player
    std::string password;   // that player's password
    std::string conference; // the MUC service ("" = conference.<domain>)
    std::string upload;     // the HTTP File Upload service ("" = upload.<domain>)
};

}  // namespace gotyeapi
