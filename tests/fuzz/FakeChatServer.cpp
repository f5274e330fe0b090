// The fake server's end of the connection: a non-blocking socket, expat reading the
// client's stream, and the few answers a login needs. Main thread.
#include "FakeChatServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fuzz {

std::string FakeChatServer::Stanza::attr(const char* key) const {
    auto it = attrs.find(key);
    return it == attrs.end() ? std::string() : it->second;
}

FakeChatServer::FakeChatServer(const std::string& jid) : _jid(jid) {
    _domain = jid.substr(jid.find('@') + 1);
    _listen = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (_listen < 0 || bind(_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(_listen, 1) != 0 ||
        getsockname(_listen, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return;
    _port = ntohs(addr.sin_port);
    newParser();
}

FakeChatServer::~FakeChatServer() {
    // Closed with a reset: neither end keeps the connection's ports in TIME_WAIT, however
    // many inputs a run takes.
    if (_conn >= 0) close(_conn);
    if (_listen >= 0) close(_listen);
    if (_parser) XML_ParserFree(_parser);
}

void FakeChatServer::newParser() {
    if (_parser) XML_ParserFree(_parser);
    _parser = XML_ParserCreateNS(nullptr, ' ');
    XML_SetUserData(_parser, this);
    XML_SetElementHandler(_parser, &FakeChatServer::onStart, &FakeChatServer::onEnd);
    _depth = 0;
}

void FakeChatServer::step() {
    if (_conn < 0 && _listen >= 0 && !_closed) {
        _conn = accept4(_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (_conn >= 0) {
            const linger reset{1, 0};
            setsockopt(_conn, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            const int one = 1;
            setsockopt(_conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            quickAck();
            findClientSocket();
        }
    }
    if (_conn < 0 || _closed) return;
    char buffer[16384];
    for (;;) {
        const ssize_t n = recv(_conn, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            _closed = true;
            return;
        }
        if (n < 0) break;
        quickAck();
        // What the client sends is libstrophe's own well-formed XML; once the fuzzed bytes
        // have broken the stream, it is only read away.
        if (_parser && XML_Parse(_parser, buffer, static_cast<int>(n), 0) == XML_STATUS_ERROR) {
            XML_ParserFree(_parser);
            _parser = nullptr;
        }
        if (_restart) {
            _restart = false;
            newParser();
        }
    }
    while (!_out.empty()) {
        const ssize_t n = send(_conn, _out.data(), _out.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) _closed = true;
            break;
        }
        _out.erase(0, static_cast<size_t>(n));
    }
}

// The client sends without TCP_NODELAY: each of its small writes after the first would wait
// for the delayed acknowledgement of the one before (40 ms), which is asked for at once
// here. The kernel falls back to delaying, so it is asked again after every read.
void FakeChatServer::quickAck() {
    const int one = 1;
    setsockopt(_conn, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

// Loopback as a rule puts what is sent in the peer's queue within send(), so an empty queue
// is everything read; where it does not, the rest of an input goes unread, which costs
// coverage, never a false finding. (Waiting for the client's acknowledgements instead costs
// its delayed ACK, 40 ms an input.)
bool FakeChatServer::drained() const {
    if (!_out.empty()) return false;
    int unread = 0;
    return _client < 0 || (ioctl(_client, FIONREAD, &unread) == 0 && unread == 0);
}

// The client runs in this process: its socket is the one whose address is our peer's.
void FakeChatServer::findClientSocket() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(_conn, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return;
    const int own = dirfd(fds);
    while (dirent* e = readdir(fds)) {
        const int fd = atoi(e->d_name);
        if (e->d_name[0] == '.' || fd == own || fd == _conn || fd == _listen) continue;
        sockaddr_in addr{};
        length = sizeof addr;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0 && addr.sin_family == AF_INET &&
            addr.sin_port == peer.sin_port && addr.sin_addr.s_addr == peer.sin_addr.s_addr) {
            _client = fd;
            break;
        }
    }
    closedir(fds);
}

void XMLCALL FakeChatServer::onStart(void* self, const XML_Char* name, const XML_Char** attrs) {
    static_cast<FakeChatServer*>(self)->startElement(name, attrs);
}

void XMLCALL FakeChatServer::onEnd(void* self, const XML_Char*) { static_cast<FakeChatServer*>(self)->endElement(); }

void FakeChatServer::startElement(const std::string& qualified, const XML_Char** attrs) {
    ++_depth;
    // With namespace processing expat names an element "namespace name".
    const size_t space = qualified.rfind(' ');
    const std::string name = space == std::string::npos ? qualified : qualified.substr(space + 1);
    std::map<std::string, std::string> values;
    for (const XML_Char** a = attrs; a && a[0]; a += 2) values[a[0]] = a[1];
    if (_depth == 1) {
        openStream();
    } else if (_depth == 2) {
        _current = Stanza();
        _current.name = name;
        _current.attrs = std::move(values);
    } else if (_depth == 3 && _current.childName.empty()) {
        _current.childName = name;
        _current.childAttrs = std::move(values);
    }
}

void FakeChatServer::endElement() {
    if (_depth-- != 2) return;
    if (_current.name == "auth") {
        write("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
        _authed = true;
        _restart = true;  // the client's next bytes open a new stream
    } else if (_current.name == "iq" && _current.childName == "bind") {
        write("<iq type='result' id='" + _current.attr("id") +
              "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>" + _jid + "/valdor-fuzz</jid></bind></iq>");
        _bound = true;
    }
    _received.push_back(std::move(_current));
    _current = Stanza();
}

void FakeChatServer::openStream() {
    write("<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
          "id='fuzz' from='" + _domain + "' version='1.0' xml:lang='en'><stream:features>");
    write(_authed ? "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
                  : "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism></mechanisms>");
    write("</stream:features>");
}

}  // namespace fuzz
