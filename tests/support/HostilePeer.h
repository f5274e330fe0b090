// A hostile chat peer for the chat tests: a bare libstrophe session of its own account
// that sends whatever XML the test writes, as any client could. Test thread.
#pragma once

#include <deque>
#include <string>

struct _xmpp_ctx_t;
struct _xmpp_conn_t;

namespace chat_test {

class HostilePeer {
public:
    // `account` is a name on "localhost", or "name@host" on another of the server's hosts.
    HostilePeer(int port, const std::string& account, const std::string& password);
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    bool online() const { return _online; }
    // Sends `xml` as it stands, then waits for the server to answer a ping, so that
    // everything sent before has been routed on.
    bool send(const std::string& xml);

    // A message another account sent this peer, as any receiver sees it: the sender's full
    // JID and the message's id. Waits up to `seconds` for the first one not yet taken.
    struct Heard {
        std::string from, id;
    };
    bool awaitMessage(Heard& heard, double seconds = 10);

    // What a stranger learns from one message of the player's: its full JID, and the salt
    // and count of its stanzas' ids ("m<salt><count>"), from which the ids of the player's
    // next requests follow ("q<salt><count+1>", "h<salt><count+2>", ...).
    struct Learned {
        std::string jid, salt;
        unsigned long count = 0;
    };
    static Learned learn(const Heard& heard);

    // Messages to the learned JID that look like results of room `room`'s archive, one under
    // each of the next `queryIds` query ids the player could use, forwarding "FORGED-BY-EVIL"
    // "from" the room's admin.
    static std::string forgedHistory(const Learned& player, unsigned room, int queryIds);

private:
    bool step(double seconds, const bool& done);
    _xmpp_ctx_t* _ctx = nullptr;
    _xmpp_conn_t* _conn = nullptr;
    bool _online = false;
    bool _ended = false;
    bool _pong = false;
    unsigned _serial = 0;
    std::deque<Heard> _heard;
};

}  // namespace chat_test
