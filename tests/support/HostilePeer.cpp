// The hostile peer over libstrophe.
#include "support/HostilePeer.h"

#include <strophe.h>

#include <chrono>
#include <cstring>

namespace chat_test {

HostilePeer::HostilePeer(int port, const std::string& account, const std::string& password) {
    xmpp_initialize();
    _ctx = xmpp_ctx_new(nullptr, nullptr);
    _conn = xmpp_conn_new(_ctx);
    xmpp_conn_set_flags(_conn, XMPP_CONN_FLAG_DISABLE_SM);
    const std::string bare = account.find('@') == std::string::npos ? account + "@localhost" : account;
    xmpp_conn_set_jid(_conn, (bare + "/evil").c_str());
    xmpp_conn_set_pass(_conn, password.c_str());
    xmpp_handler_add(_conn, [](xmpp_conn_t*, xmpp_stanza_t* s, void* self) -> int {
        auto* peer = static_cast<HostilePeer*>(self);
        const char* id = xmpp_stanza_get_id(s);
        if (id && !strcmp(id, ("ping" + std::to_string(peer->_serial)).c_str())) peer->_pong = true;
        return 1;
    }, nullptr, "iq", nullptr, this);
    xmpp_handler_add(_conn, [](xmpp_conn_t*, xmpp_stanza_t* s, void* self) -> int {
        const char* from = xmpp_stanza_get_from(s);
        const char* id = xmpp_stanza_get_id(s);
        if (from && id && xmpp_stanza_get_child_by_name(s, "body"))
            static_cast<HostilePeer*>(self)->_heard.push_back(Heard{from, id});
        return 1;
    }, nullptr, "message", nullptr, this);
    xmpp_connect_client(_conn, "127.0.0.1", static_cast<unsigned short>(port),
                        [](xmpp_conn_t* conn, xmpp_conn_event_t event, int, xmpp_stream_error_t*, void* self) {
                            auto* peer = static_cast<HostilePeer*>(self);
                            if (event == XMPP_CONN_CONNECT) {
                                peer->_online = true;
                                xmpp_send_raw_string(conn, "<presence/>");
                            } else {
                                peer->_ended = true;
                            }
                        }, this);
    step(10, _online);
}

HostilePeer::~HostilePeer() {
    if (_online) {
        xmpp_disconnect(_conn);
        step(5, _ended);
    }
    xmpp_conn_release(_conn);
    xmpp_ctx_free(_ctx);
}

bool HostilePeer::step(double seconds, const bool& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done && !_ended && std::chrono::steady_clock::now() < end) xmpp_run_once(_ctx, 10);
    return done;
}

bool HostilePeer::send(const std::string& xml) {
    if (!_online) return false;
    xmpp_send_raw_string(_conn, "%s", xml.c_str());
    _pong = false;
    ++_serial;
    xmpp_send_raw_string(_conn, "<iq type='get' id='ping%u' to='localhost'><ping xmlns='urn:xmpp:ping'/></iq>",
                         _serial);
    return step(10, _pong);
}

bool HostilePeer::awaitMessage(Heard& heard, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (_heard.empty() && !_ended && std::chrono::steady_clock::now() < end) xmpp_run_once(_ctx, 10);
    if (_heard.empty()) return false;
    heard = _heard.front();
    _heard.pop_front();
    return true;
}

HostilePeer::Learned HostilePeer::learn(const Heard& heard) {
    Learned out;
    const size_t digits = heard.id.find_last_not_of("0123456789") + 1;
    out.jid = heard.from;
    out.salt = heard.id.substr(1, digits - 1);
    out.count = digits < heard.id.size() ? std::stoul(heard.id.substr(digits)) : 0;
    return out;
}

std::string HostilePeer::forgedHistory(const Learned& player, unsigned room, int queryIds) {
    std::string out;
    for (unsigned long n = player.count + 1; n <= player.count + static_cast<unsigned long>(queryIds); ++n)
        out += "<message to='" + player.jid + "' type='chat'><result xmlns='urn:xmpp:mam:2' queryid='h" +
               player.salt + std::to_string(n) + "' id='forged" + std::to_string(n) +
               "'><forwarded xmlns='urn:xmpp:forward:0'><message from='" + std::to_string(room) +
               "@conference.localhost/admin' type='groupchat'><body>FORGED-BY-EVIL</body>"
               "</message></forwarded></result></message>";
    return out;
}

}  // namespace chat_test
