// A chat server for one test: Prosody, or a cluster of ejabberd nodes, started by
// scripts/chat-server.sh under the build tree with the given accounts and stopped by its
// pids when the object dies. Test thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "im/GotyeConfig.h"

namespace chat_test {

class ChatServer {
public:
    // `nodes` 0: one Prosody; N: an ejabberd cluster of N nodes (rooms 1 to 20 made on node 1).
    explicit ChatServer(const std::vector<std::pair<std::string, std::string>>& accounts, int nodes = 0);
    ~ChatServer();
    bool running() const { return !_nodes.empty() && _nodes.front().pid > 0; }
    const std::string& error() const { return _error; }
    // Node 1 is the first (Prosody's only) node.
    int port(int node = 1) const { return _nodes.at(node - 1).c2s; }
    int httpPort(int node = 1) const { return _nodes.at(node - 1).http; }
    const std::string& dir() const { return _dir; }

    // The SDK configuration of this server for `account` with `password`: every node's
    // address, from `firstNode` on.
    gotyeapi::GotyeConfig config(const std::string& account, const std::string& password, int firstNode = 1) const;

    void kill(int node = 1);     // ends the node at once, as a crash would
    bool restart(int node = 1);  // starts it again on the same ports (a cluster's node rejoins)
    bool makeRooms(const std::vector<std::string>& names);

private:
    struct Node {
        int c2s = 0, http = 0, pid = 0;
    };
    // Runs the script; its output's lines are "C2S_PORT HTTP_PORT PID" of nodes from `first`.
    bool start(std::vector<std::string> argv, int first);
    std::string _dir;
    std::string _error;
    std::vector<Node> _nodes;
};

// A loopback port of a socket bound here, for a server that is not there: with `listening`,
// one that takes connections and never says a word (the kernel completes the handshakes;
// nobody reads; the caller closes `fd`); without, closed again, so nothing listens there.
// 0 when no port could be had.
int loopbackPort(bool listening, int& fd);

}  // namespace chat_test
