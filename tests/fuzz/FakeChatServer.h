// The server's end of one XMPP connection, for the chat fuzz target: it listens on a
// loopback port, takes one client, logs it in (SASL PLAIN, resource binding), records the
// stanzas the client sends, and writes to the client whatever bytes it is given, as they
// stand. Owned by the target, one per input. Main thread; nothing here waits: the target
// steps it between the client's pumps.
#pragma once

#include <expat.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace fuzz {

class FakeChatServer {
public:
    // A stanza the client sent: its name and attributes, and its first child's (without
    // their namespaces).
    struct Stanza {
        std::string name;
        std::map<std::string, std::string> attrs;
        std::string childName;
        std::map<std::string, std::string> childAttrs;
        std::string attr(const char* key) const;
    };

    // Logs in `jid`'s node on the domain of `jid`.
    explicit FakeChatServer(const std::string& jid);
    ~FakeChatServer();
    FakeChatServer(const FakeChatServer&) = delete;
    FakeChatServer& operator=(const FakeChatServer&) = delete;

    int port() const { return _port; }  // 0 when no socket could be had
    // Takes the connection, reads what the client sent, answers its login, writes what is
    // queued.
    void step();
    bool loggedIn() const { return _bound; }
    // The connection ended (the client closed it, or it failed).
    bool closed() const { return _closed; }
    void write(const std::string& bytes) { _out += bytes; }
    // Everything written has reached the client's end and the client has read it all.
    bool drained() const;
    const std::vector<Stanza>& received() const { return _received; }

private:
    static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** attrs);
    static void XMLCALL onEnd(void* self, const XML_Char* name);
    void startElement(const std::string& name, const XML_Char** attrs);
    void endElement();
    void newParser();
    void openStream();
    void findClientSocket();
    void quickAck();

    std::string _domain, _jid;
    int _listen = -1, _conn = -1;
    int _client = -1;  // the client's own socket, in this process
    int _port = 0;
    bool _closed = false;
    bool _authed = false;  // SASL succeeded: the client opens a new stream
    bool _restart = false;
    bool _bound = false;
    XML_Parser _parser = nullptr;
    int _depth = 0;
    Stanza _current;
    std::vector<Stanza> _received;
    std::string _out;
};

}  // namespace fuzz
