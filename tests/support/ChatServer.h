// A Prosody server for one test: started by scripts/chat-server.sh under the build tree
// with the given accounts, stopped by its pid when the object dies. Test thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "im/GotyeConfig.h"

namespace chat_test {

class ChatServer {
public:
    explicit ChatServer(const std::vector<std::pair<std::string, std::string>>& accounts);
    ~ChatServer();
    bool running() const { return _pid > 0; }
    const std::string& error() const { return _error; }
    int port() const { return _c2s; }
    int httpPort() const { return _http; }
    const std::string& dir() const { return _dir; }

    // The SDK configuration of this server for `account` with `password`.
    gotyeapi::GotyeConfig config(const std::string& account, const std::string& password) const;

    void kill();     // ends the server at once, as a crash would
    bool restart();  // starts it again on the same ports

private:
    bool start(const std::vector<std::string>& accounts);
    std::string _dir;
    std::string _error;
    int _c2s = 0, _http = 0, _pid = 0;
};

}  // namespace chat_test
