// Where the IM SDK stand-in connects and as whom: given by the app's Java part when it
// initialises the SDK. Plain record; any thread.
#pragma once

#include <string>
#include <vector>

namespace gotyeapi {

struct GotyeEndpoint {
    std::string host;
    int port = 5222;
};

struct GotyeConfig {
    // The XMPP server's addresses: a cluster's nodes, tried in this order.
    std::vector<GotyeEndpoint> endpoints;
    std::string domain;     // the XMPP domain of the accounts ("" = the first endpoint's host)
    std::string account;    // this device's player
    std::string password;   // that player's password
    std::string conference; // the MUC service ("" = conference.<domain>)
    std::string upload;     // the HTTP File Upload service ("" = upload.<domain>)
    // How often a joined room is checked for this player's presence (XEP-0410).
    int roomPingSeconds = 30;

    // "HOST:PORT[,HOST:PORT...]" (an IPv6 host in brackets); false, and nothing added, for a
    // list with an entry that is not one.
    static bool parseEndpoints(const std::string& list, std::vector<GotyeEndpoint>& out);
};

}  // namespace gotyeapi
