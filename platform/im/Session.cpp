// The session over libstrophe. Its handlers only record what happened as queued calls
// (Delivery); nothing reaches a delegate from inside libstrophe.
#include "im/Session.h"

#include <strophe.h>
#include <arpa/inet.h>

#include <poll.h>

#include <cstring>
#include <map>
#include <mutex>

#include "engine/base/Log.h"

namespace gotyeapi {

namespace {
const char* const kResource = "valdor";

bool isLoopback(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

void stropheLog(void*, xmpp_log_level_t level, const char* area, const char* msg) {
    if (level >= XMPP_LEVEL_WARN) engine::log(engine::LogLevel::Warn, kLogTag, "xmpp %s: %s", area, msg);
}
const xmpp_log_t kLogger = {stropheLog, nullptr};

// The socket of each live connection, as libstrophe made it; the drain asks it whether more
// is waiting. libstrophe hands its socket callback no user data, hence one shared table.
std::mutex g_socketsMutex;  // guards g_sockets
std::map<const xmpp_conn_t*, int> g_sockets;

int rememberSocket(xmpp_conn_t* conn, void* sock) {
    std::lock_guard<std::mutex> lock(g_socketsMutex);
    g_sockets[conn] = *static_cast<int*>(sock);
    return 0;
}

void forgetSocket(const xmpp_conn_t* conn) {
    std::lock_guard<std::mutex> lock(g_socketsMutex);
    g_sockets.erase(conn);
}

int socketOf(const xmpp_conn_t* conn) {
    std::lock_guard<std::mutex> lock(g_socketsMutex);
    auto it = g_sockets.find(conn);
    return it == g_sockets.end() ? -1 : it->second;
}
}  // namespace

Session::Session(Delivery& delivery) : _delivery(delivery) {
    static bool initialised = (xmpp_initialize(), true);
    (void)initialised;
    _ctx = xmpp_ctx_new(nullptr, &kLogger);
}

Session::~Session() {
    // Releasing a live connection reports its end: by then the parts are gone, and no
    // session is current.
    _parts.clear();
    if (_conn) _retired.push_back(_conn);
    _conn = nullptr;
    for (xmpp_conn_t* conn : _retired) {
        forgetSocket(conn);
        xmpp_conn_release(conn);
    }
    if (_ctx) xmpp_ctx_free(_ctx);
}

void Session::configure(const GotyeConfig& config) {
    _config = config;
    _configured = !_config.endpoints.empty();
    for (const GotyeEndpoint& e : _config.endpoints)
        if (e.host.empty() || e.port <= 0 || e.port >= 65536) _configured = false;
    if (_config.domain.empty() && _configured) _config.domain = _config.endpoints.front().host;
    if (_config.roomPingSeconds <= 0) _config.roomPingSeconds = GotyeConfig().roomPingSeconds;
    std::string list;
    for (const GotyeEndpoint& e : _config.endpoints) list += (list.empty() ? "" : ",") + e.host + ":" + std::to_string(e.port);
    engine::log(engine::LogLevel::Info, kLogTag, "configured for %s (%s)", list.c_str(), _config.domain.c_str());
}

std::string Session::conferenceService() const {
    return _config.conference.empty() ? "conference." + _config.domain : _config.conference;
}

std::string Session::uploadService() const {
    return _config.upload.empty() ? "upload." + _config.domain : _config.upload;
}

void Session::login(const std::string& name, const char* password) {
    GotyeUser user(name);
    auto fail = [this, user](GotyeStatusCode code) {
        _delivery.post([code, user](GotyeDelegate& d) { d.onLogin(code, user); });
    };
    if (!_configured) return fail(GotyeStatusCodeNotConfigured);
    if (!validName(name)) return fail(GotyeStatusCodeInvalidArgument);
    if (_loggingIn) return fail(GotyeStatusCodeBusy);
    if (_online && _user.name == name) return fail(GotyeStatusCodeOK);
    std::string secret;
    if (password) {
        secret = password;
    } else if (name == _config.account) {
        secret = _config.password;
    } else {
        engine::log(engine::LogLevel::Warn, kLogTag, "no credentials for %s", name.c_str());
        return fail(GotyeStatusCodeLoginFailed);
    }
    // Another session, or the resumption of a lost one: this login replaces it.
    if (_conn) {
        end(GotyeStatusCodeOK);
        releaseConnection();
    }
    _resuming = false;
    _connectPending = false;
    _user = user;
    _secret = secret;
    _loggingIn = true;
    _endpoint = 0;
    _attemptsLeft = _config.endpoints.size();
    connect();
}

void Session::connect() {
    const GotyeEndpoint& endpoint = _config.endpoints[_endpoint];
    _conn = xmpp_conn_new(_ctx);
    long flags = XMPP_CONN_FLAG_DISABLE_SM;
    // Plain connections only to this machine; anywhere else TLS is required.
    if (!isLoopback(endpoint.host)) flags |= XMPP_CONN_FLAG_MANDATORY_TLS;
    xmpp_conn_set_flags(_conn, flags);
    // A resource of its own per session, so two devices of one player do not replace each other.
    char* uuid = xmpp_uuid_gen(_ctx);
    const std::string drawn = uuid ? uuid : "";
    if (uuid) xmpp_free(_ctx, uuid);
    const std::string resource = std::string(kResource) + "-" + (drawn.size() >= 8 ? drawn.substr(0, 8) : "0");
    // The resource is seen by everyone the player writes to; the ids' prefix is another part.
    _idSalt = drawn.size() >= 36 ? drawn.substr(24, 12) + "-" : "";
    xmpp_conn_set_jid(_conn, (userJid(_user.name) + "/" + resource).c_str());
    xmpp_conn_set_pass(_conn, _secret.c_str());
    xmpp_handler_add(_conn, &Session::onStanza, nullptr, nullptr, nullptr, this);
    xmpp_conn_set_sockopt_callback(_conn, rememberSocket);
    _attempting = true;
    _socketUp = false;
    // The endpoints share the login's time limit, so a login ends within it.
    _attemptDeadline = Clock::now() + kAnswerTimeout / static_cast<int>(_config.endpoints.size());
    if (xmpp_connect_client(_conn, endpoint.host.c_str(), static_cast<unsigned short>(endpoint.port),
                            [](xmpp_conn_t* c, xmpp_conn_event_t e, int err, xmpp_stream_error_t*, void* self) {
                                onConnectionEvent(c, e, err, self);
                            }, this) != XMPP_EOK) {
        _attempting = false;
        _releaseConn = true;
        attemptFailed(GotyeStatusCodeNetworkError);
    }
}

void Session::attemptFailed(GotyeStatusCode code) {
    const GotyeEndpoint& endpoint = _config.endpoints[_endpoint];
    engine::log(engine::LogLevel::Warn, kLogTag, "login as %s through %s:%d failed (%d)", _user.name.c_str(),
                endpoint.host.c_str(), endpoint.port, static_cast<int>(code));
    // Refused credentials are refused by every node alike.
    if (code == GotyeStatusCodeLoginFailed || --_attemptsLeft == 0) return roundFailed(code);
    _endpoint = (_endpoint + 1) % _config.endpoints.size();
    startConnectAt(Clock::now());
}

void Session::roundFailed(GotyeStatusCode code) {
    GotyeUser user = _user;
    if (_loggingIn || (_resuming && code == GotyeStatusCodeLoginFailed)) {
        _loggingIn = false;
        _resuming = false;
        _delivery.post([code, user](GotyeDelegate& d) { d.onLogin(code, user); });
        return;
    }
    if (!_resuming) return;
    // Every endpoint failed: the next round waits longer, so that a cluster coming back is
    // not met by all of its players at once.
    _attemptsLeft = _config.endpoints.size();
    _endpoint = (_endpoint + 1) % _config.endpoints.size();
    startConnectAt(Clock::now() + retryDelay(++_failedRounds));
}

void Session::startConnectAt(Clock::time_point when) {
    _connectPending = true;
    _connectAt = when;
}

// Doubling from kFirstRetry to kLongestRetry, each wait drawn from its upper half.
Session::Clock::duration Session::retryDelay(unsigned failedRounds) {
    Clock::duration wait = kFirstRetry;
    for (unsigned i = 0; i < failedRounds && wait < kLongestRetry; ++i) wait *= 2;
    if (wait > kLongestRetry) wait = kLongestRetry;
    _random = _random * 1103515245u + 12345u + static_cast<unsigned>(Clock::now().time_since_epoch().count());
    return wait / 2 + wait / 2 * ((_random >> 8) % 1000) / 1000;
}

void Session::logout() {
    const bool resuming = _resuming;
    _resuming = false;
    _connectPending = false;
    if (_conn) {
        end(GotyeStatusCodeOK);
    } else if (resuming) {
        for (SessionPart* part : _parts) part->sessionEnded(false);
    }
}

void Session::onConnectionEvent(xmpp_conn_t* conn, int event, int error, void* self) {
    auto* session = static_cast<Session*>(self);
    if (event == XMPP_CONN_DISCONNECT || event == XMPP_CONN_FAIL) forgetSocket(conn);  // closed: its number may be reused
    if (conn != session->_conn) return;  // a session already ended
    if (event == XMPP_CONN_CONNECT)
        session->handleConnected();
    else if (event == XMPP_CONN_DISCONNECT || event == XMPP_CONN_FAIL)
        session->handleDisconnected(error);
}

void Session::handleConnected() {
    const bool resumed = _resuming;
    _attempting = false;
    _loggingIn = false;
    _resuming = false;
    _failedRounds = 0;
    _online = true;
    StanzaRef presence(xmpp_presence_new(_ctx));
    xmpp_send(_conn, presence.s);
    const GotyeEndpoint& endpoint = _config.endpoints[_endpoint];
    engine::log(engine::LogLevel::Info, kLogTag, "%s as %s through %s:%d", resumed ? "back" : "logged in",
                _user.name.c_str(), endpoint.host.c_str(), endpoint.port);
    GotyeUser user = _user;
    _delivery.post([user](GotyeDelegate& d) { d.onLogin(GotyeStatusCodeOK, user); });
    for (SessionPart* part : _parts) part->sessionStarted(resumed);
}

void Session::handleDisconnected(int error) {
    _releaseConn = true;
    if (_attempting) {
        _attempting = false;
        // Only a server we reached can refuse the account; a socket that never connected
        // (nothing listening, the server gone) is a network error.
        attemptFailed(_socketUp && error == 0 ? GotyeStatusCodeLoginFailed : GotyeStatusCodeNetworkError);
        return;
    }
    if (_online) {
        engine::log(engine::LogLevel::Warn, kLogTag, "connection lost (%d); trying again", error);
        end(GotyeStatusCodeOffline, true);
        // A node that died takes its connections with it: the next node first, at once.
        _resuming = true;
        _failedRounds = 0;
        _attemptsLeft = _config.endpoints.size();
        _endpoint = (_endpoint + 1) % _config.endpoints.size();
        startConnectAt(Clock::now() + retryDelay(0));
    }
}

void Session::end(GotyeStatusCode why, bool resumable) {
    const bool wasOnline = _online;
    _online = false;
    _loggingIn = false;
    _attempting = false;
    auto iqs = std::move(_iqs);
    _iqs.clear();
    for (auto& entry : iqs) entry.second.answer(nullptr, GotyeStatusCodeOffline);
    for (SessionPart* part : _parts) part->sessionEnded(resumable);
    if (_conn && xmpp_conn_is_connected(_conn)) xmpp_disconnect(_conn);
    _releaseConn = true;
    if (wasOnline) _delivery.post([why](GotyeDelegate& d) { d.onLogout(why); });
}

void Session::releaseConnection() {
    if (_releaseConn && _conn) {
        if (!xmpp_conn_is_disconnected(_conn)) xmpp_disconnect(_conn);
        _retired.push_back(_conn);
        _conn = nullptr;
    }
    _releaseConn = false;
    for (auto it = _retired.begin(); it != _retired.end();) {
        if (!xmpp_conn_is_disconnected(*it)) {
            ++it;
            continue;
        }
        forgetSocket(*it);
        xmpp_conn_release(*it);
        it = _retired.erase(it);
    }
}

// One step of libstrophe reads at most one buffer; a frame takes steps while they find
// stanzas or the socket holds more, up to the budget.
void Session::pump() {
    const auto until = Clock::now() + kDrainBudget;
    while (_conn || !_retired.empty()) {
        const unsigned seen = _stanzasSeen;
        xmpp_run_once(_ctx, 0);
        if (_attempting && _conn && xmpp_conn_is_connected(_conn)) _socketUp = true;
        if ((_stanzasSeen == seen && !socketReadable()) || Clock::now() >= until) break;
    }
    releaseConnection();
    expireLogin();
    if (_connectPending && !_conn && Clock::now() >= _connectAt) {
        _connectPending = false;
        connect();
    }
    expireRequests();
}

bool Session::socketReadable() const {
    const int fd = _conn ? socketOf(_conn) : -1;
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// A server that takes the connection and never opens the session.
void Session::expireLogin() {
    if (!_attempting || Clock::now() < _attemptDeadline) return;
    _attempting = false;
    _releaseConn = true;
    releaseConnection();
    attemptFailed(GotyeStatusCodeTimeout);
}

// --- requests and answers --------------------------------------------------------------

void Session::send(Stanza* stanza) {
    if (_online && _conn) xmpp_send(_conn, stanza);
}

void Session::sendIq(Stanza* iq, Answer answer) {
    StanzaRef owned(iq);
    if (!_online) {
        answer(nullptr, GotyeStatusCodeOffline);
        return;
    }
    const std::string id = nextId("q");
    xmpp_stanza_set_id(iq, id.c_str());
    _iqs[id] = PendingIq{std::move(answer), Clock::now() + kAnswerTimeout, attr(iq, "to")};
    xmpp_send(_conn, iq);
}

void Session::expireRequests() {
    const auto now = Clock::now();
    for (auto it = _iqs.begin(); it != _iqs.end();) {
        if (it->second.deadline > now) {
            ++it;
            continue;
        }
        Answer answer = std::move(it->second.answer);
        it = _iqs.erase(it);
        answer(nullptr, GotyeStatusCodeTimeout);
    }
}

int Session::onStanza(xmpp_conn_t* conn, Stanza* stanza, void* self) {
    auto* session = static_cast<Session*>(self);
    ++session->_stanzasSeen;
    if (conn == session->_conn && xmpp_stanza_get_name(stanza)) session->handleStanza(stanza);
    return 1;
}

void Session::handleStanza(Stanza* stanza) {
    const bool iq = !strcmp(xmpp_stanza_get_name(stanza), "iq");
    const std::string type = attr(stanza, "type");
    if (iq && (type == "result" || type == "error")) {
        auto it = _iqs.find(attr(stanza, "id"));
        if (it == _iqs.end()) return;
        const std::string from = attr(stanza, "from");
        if (!answersFor(it->second.to, from)) {
            engine::log(engine::LogLevel::Warn, kLogTag, "answer to %s from %s dropped: asked of %s", it->first.c_str(),
                        from.empty() ? "(none)" : from.c_str(),
                        it->second.to.empty() ? "our account" : it->second.to.c_str());
            return;
        }
        Answer answer = std::move(it->second.answer);
        _iqs.erase(it);
        answer(stanza, type == "result" ? GotyeStatusCodeOK : codeOfError(stanza));
        return;
    }
    for (SessionPart* part : _parts)
        if (part->take(stanza)) return;
    if (iq && (type == "get" || type == "set")) refuse(stanza);
}

// RFC 6120 8.1.2.1: a request to our own account is answered by its server with no
// `from`, or from the account (bare or this session's full JID); any other by its addressee.
bool Session::answersFor(const std::string& to, const std::string& from) const {
    if (!to.empty()) return sameJid(from, to);
    if (from.empty() || sameJid(from, userJid(_user.name))) return true;
    const char* bound = _conn ? xmpp_conn_get_bound_jid(_conn) : nullptr;
    return bound && sameJid(from, bound);
}

// Anything asked of us that no part offers.
void Session::refuse(Stanza* iq) {
    const std::string from = attr(iq, "from");
    StanzaRef reply(xmpp_iq_new(_ctx, "error", attr(iq, "id").c_str()));
    if (!from.empty()) xmpp_stanza_set_to(reply.s, from.c_str());
    xmpp_stanza_t* error = adopt(reply.s, element(_ctx, "error"));
    xmpp_stanza_set_type(error, "cancel");
    adopt(error, element(_ctx, "service-unavailable", kNsStanzas));
    xmpp_send(_conn, reply.s);
}

}  // namespace gotyeapi
