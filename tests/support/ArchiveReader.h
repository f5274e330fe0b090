// Reads a room's whole message archive straight over XMPP, apart from the SDK: pages of
// MAM results, each asking for the messages before the oldest of the last (RSM), so a test
// can check what a server keeps down to the oldest message, past the SDK's local list.
// Owns its own libstrophe connection for the length of one read. Test thread; a GotyeAPI
// must exist (it initialises libstrophe).
#pragma once

#include <string>
#include <vector>

namespace chat_test {

class ArchiveReader {
public:
    struct Page {
        std::vector<std::string> bodies;  // oldest first, as the server sends them
        bool complete = false;            // the server says nothing older is left
    };

    ArchiveReader(std::string host, int port, std::string domain, std::string account, std::string password);

    // Every page of `roomJid`'s archive, newest first, until the server says it is complete
    // or sends an empty page; empty, with error() set, when a login or a page fails.
    std::vector<Page> readRoom(const std::string& roomJid, int pageSize);
    const std::string& error() const { return _error; }

private:
    std::string _host, _domain, _account, _password;
    int _port;
    std::string _error;
};

}  // namespace chat_test
