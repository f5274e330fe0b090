// The IM SDK stand-in over libstrophe. Every libstrophe handler only records what
// happened as a queued call; the calls run at the end of mainLoop(), outside libstrophe,
// so a delegate may make any request (even logout) from inside its callback.
#include "im/GotyeAPI.h"

#include <strophe.h>
#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "android/Log.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/io/FileUtils.h"
#include "engine/jni/JniHelper.h"
#include "im/MediaWorker.h"
#include "im/VoiceCapture.h"
#include "im/VoiceFile.h"

namespace gotyeapi {

namespace {
// The namespaces below name XMPP extensions. Receivers match them exactly through child(), so a
// changed string stops both sending and reading of that element.
const char* const kTag = "gotye";
const char* const kNsChat = "urn:valdor:chat:0";  // our extra data and voice elements
const char* const kNsMuc = "http://jabber.org/protocol/muc";
const char* const kNsMucUser = "http://jabber.org/protocol/muc#user";
const char* const kNsMam = "urn:xmpp:mam:2";
const char* const kNsRsm = "http://jabber.org/protocol/rsm";
const char* const kNsForward = "urn:xmpp:forward:0";
const char* const kNsDelay = "urn:xmpp:delay";
const char* const kNsStanzaId = "urn:xmpp:sid:0";
const char* const kNsBlocking = "urn:xmpp:blocking";
const char* const kNsVcard = "vcard-temp";
const char* const kNsUpload = "urn:xmpp:http:upload:0";
const char* const kNsOob = "jabber:x:oob";
const char* const kNsStanzas = "urn:ietf:params:xml:ns:xmpp-stanzas";
const char* const kResource = "valdor";

#define LOG(...) __android_log_print(3, kTag, __VA_ARGS__)

// Owns a stanza made here until it is handed on.
struct StanzaRef {
    xmpp_stanza_t* s;
    // Takes over one reference without adding its own. A stanza already given to adopt() must not
    // be put in here, since that would release it twice.
    explicit StanzaRef(xmpp_stanza_t* stanza) : s(stanza) {}
    ~StanzaRef() {
        if (s) xmpp_stanza_release(s);
    }
    xmpp_stanza_t* release() {
        xmpp_stanza_t* out = s;
        s = nullptr;
        return out;
    }
};

// The result carries one reference that the caller must pass on, either to adopt() or to a
// StanzaRef. Text and attributes are added afterwards.
xmpp_stanza_t* element(xmpp_ctx_t* ctx, const char* name, const char* ns = nullptr) {
    xmpp_stanza_t* e = xmpp_stanza_new(ctx);
    xmpp_stanza_set_name(e, name);
    if (ns) xmpp_stanza_set_ns(e, ns);
    return e;
}

// Adds `child` to `parent` and gives up this side's reference.
xmpp_stanza_t* adopt(xmpp_stanza_t* parent, xmpp_stanza_t* child) {
    // libstrophe takes its own reference when adding a child, so the release below leaves the
    // parent as sole owner. The returned pointer is for filling in the child and is valid as long
    // as the parent lives.
    xmpp_stanza_add_child(parent, child);
    xmpp_stanza_release(child);
    return child;
}

void addText(xmpp_ctx_t* ctx, xmpp_stanza_t* parent, const char* name, const std::string& text) {
    xmpp_stanza_t* e = adopt(parent, element(ctx, name));
    // An empty text still leaves the empty element in place. getMessageList() depends on this,
    // because an empty "before" element has a meaning of its own.
    if (!text.empty()) {
        xmpp_stanza_t* t = xmpp_stanza_new(ctx);
        xmpp_stanza_set_text(t, text.c_str());
        adopt(e, t);
    }
}

std::string textOf(xmpp_stanza_t* e) {
    if (!e) return "";
    // libstrophe allocates this text, so it is copied and then freed with the same context. A null
    // element and one without text both give "".
    char* text = xmpp_stanza_get_text(e);
    std::string out = text ? text : "";
    if (text) xmpp_free(xmpp_stanza_get_context(e), text);
    return out;
}

std::string attr(xmpp_stanza_t* e, const char* name) {
    // A missing attribute, an empty one and a null element all come back as "", so callers test a
    // value with empty() alone.
    const char* v = e ? xmpp_stanza_get_attribute(e, name) : nullptr;
    return v ? v : "";
}

// Passes null through, so that a chain of lookups needs no test at each step. Answers to failed
// requests arrive with a null reply and rely on this too.
xmpp_stanza_t* child(xmpp_stanza_t* e, const char* name, const char* ns) {
    return e ? xmpp_stanza_get_child_by_name_and_ns(e, name, ns) : nullptr;
}

// "node@domain/resource" split; any part may be empty.
struct Jid {
    std::string node, domain, resource;
    explicit Jid(const std::string& jid) {
        // The resource is cut off first, so an '@' inside it is not taken for the end of the node.
        // "42@conf/a@b" gives node "42", domain "conf" and resource "a@b", while "conf" alone
        // gives just a domain.
        size_t slash = jid.find('/');
        std::string bare = jid.substr(0, slash);
        if (slash != std::string::npos) resource = jid.substr(slash + 1);
        size_t at = bare.find('@');
        if (at == std::string::npos) {
            domain = bare;
        } else {
            node = bare.substr(0, at);
            domain = bare.substr(at + 1);
        }
    }
};

// A room id from a room's node: decimal, 1 to 2^32 - 1.
bool roomIdOf(const std::string& node, uint32_t& id) {
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit parse below.
    // "4294967296" also has ten digits, so it passes here and is refused by the range test after
    // the parse.
    if (node.empty() || node.size() > 10) return false;
    for (char c : node)
        if (c < '0' || c > '9') return false;
    const unsigned long long v = strtoull(node.c_str(), nullptr, 10);
    if (v == 0 || v > 0xffffffffULL) return false;
    id = static_cast<uint32_t>(v);
    return true;
}

// Chat names are JID nodes: plain, no characters that XMPP or our mapping reserve.
bool validName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    // The bytes are read as unsigned so that UTF-8 bytes of 0x80 and above stay allowed; as signed
    // values they would count as below the space. The length limit above is therefore 64 bytes,
    // not 64 characters.
    for (unsigned char c : name)
        if (c <= ' ' || strchr("\"&'/:<>@\x7f", c)) return false;
    return true;
}

// Seconds since 1970 from an XEP-0082 stamp ("2026-12-24T00:40:00.123Z"); now when unreadable.
uint32_t stampSeconds(const std::string& stamp) {
    struct tm t {};
    // The pattern covers the first 19 characters, up to the seconds. A fraction and the zone mark
    // after them are not read.
    if (stamp.size() < 19 || !strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &t))
        return static_cast<uint32_t>(time(nullptr));
    // timegm() takes the fields as UTC. mktime() would shift the result by the device's time zone.
    return static_cast<uint32_t>(timegm(&t));
}

// Turns the error element of an iq, presence or message into a status code. The first condition it
// recognises decides, and others, such as a descriptive text element, are passed over. Without an
// error element or a known condition the result is GotyeStatusCodeServerError.
GotyeStatusCode codeOfError(xmpp_stanza_t* stanza) {
    xmpp_stanza_t* error = xmpp_stanza_get_child_by_name(stanza, "error");
    if (!error) return GotyeStatusCodeServerError;
    for (xmpp_stanza_t* c = xmpp_stanza_get_children(error); c; c = xmpp_stanza_get_next(c)) {
        const char* ns = xmpp_stanza_get_ns(c);
        const char* name = xmpp_stanza_get_name(c);
        if (!ns || !name || strcmp(ns, kNsStanzas) != 0) continue;
        if (!strcmp(name, "forbidden") || !strcmp(name, "not-authorized") || !strcmp(name, "not-allowed") ||
            !strcmp(name, "registration-required"))
            return GotyeStatusCodeForbidden;
        // A room answers with this condition when someone who is not an occupant sends to it.
        if (!strcmp(name, "not-acceptable")) return GotyeStatusCodeNotInRoom;
        if (!strcmp(name, "remote-server-not-found") || !strcmp(name, "remote-server-timeout") ||
            !strcmp(name, "service-unavailable"))
            return GotyeStatusCodeNetworkError;
        // item-not-found lands here as InvalidArgument, and fetchProfile() reads that code as an
        // account that has no card yet.
        if (!strcmp(name, "bad-request") || !strcmp(name, "jid-malformed") || !strcmp(name, "item-not-found") ||
            !strcmp(name, "not-acceptable") || !strcmp(name, "policy-violation"))
            return GotyeStatusCodeInvalidArgument;
    }
    return GotyeStatusCodeServerError;
}

// Decides in login() whether a connection without TLS is allowed. Names other than "localhost" are
// not resolved, so they count as remote.
bool isLoopback(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

void strophe_log(void* userdata, xmpp_log_level_t level, const char* area, const char* msg) {
    if (level >= XMPP_LEVEL_WARN) LOG("xmpp %s: %s", area, msg);
}
const xmpp_log_t kLogger = {strophe_log, nullptr};

}  // namespace

// The recording being made, then encoded and uploaded.
struct GotyeAPI::Talk {
    // A talk exists from a successful startTalk() until its upload has ended or failed, and while
    // it exists startTalk() answers Busy. It moves from recording to stopping to encoding and does
    // not go back.
    GotyeChatTarget target;
    unsigned maxMs = 0;
    std::string raw;
    // Set by stopTalk(). The capture may need a little longer to finish, which stepTalk() waits
    // for.
    bool stopping = false;
    // Keeps stepTalk() from starting the encoder again on the following passes of mainLoop().
    bool encoding = false;
};

GotyeAPI* GotyeAPI::getInstance() {
    static GotyeAPI* instance = new GotyeAPI();  // lives for the process, like the SDK
    return instance;
}

GotyeAPI::GotyeAPI() : _worker(std::make_unique<MediaWorker>()) {
    // A static local, so libstrophe is initialised once and before the first context is made.
    static bool initialised = (xmpp_initialize(), true);
    (void)initialised;
    _ctx = xmpp_ctx_new(nullptr, &kLogger);
}

GotyeAPI::~GotyeAPI() {
    // The worker goes first because its jobs hold a pointer to this object. Connections are
    // released before the context they were created from.
    _worker.reset();
    _capture.reset();
    if (_conn) _retired.push_back(_conn);
    for (xmpp_conn_t* conn : _retired) xmpp_conn_release(conn);
    if (_ctx) xmpp_ctx_free(_ctx);
}

void GotyeAPI::init(const GotyeConfig& config) {
    _config = config;
    // The host is where the socket connects and the domain is what user and service addresses are
    // built from. They may differ, and the host serves for both when no domain is given.
    if (_config.domain.empty()) _config.domain = _config.host;
    // login() refuses to start until this is true. Ports from 1 to 65535 are accepted, so the
    // later cast to unsigned short loses nothing.
    _configured = !_config.host.empty() && _config.port > 0 && _config.port < 65536;
    LOG("configured for %s:%d (%s)", _config.host.c_str(), _config.port, _config.domain.c_str());
}

void GotyeAPI::setJVM(void* vm) {
    // A VM that is already set stays in place, so calling this again changes nothing.
    if (vm && !engine::JniHelper::getJavaVM()) engine::JniHelper::setJavaVM(static_cast<JavaVM*>(vm));
}

void GotyeAPI::addListener(GotyeDelegate& delegate) {
    // A delegate added twice is kept once and so gets each callback once. Its address is stored,
    // so it must be removed before it is destroyed.
    if (std::find(_listeners.begin(), _listeners.end(), &delegate) == _listeners.end())
        _listeners.push_back(&delegate);
}

void GotyeAPI::removeListener(GotyeDelegate& delegate) {
    _listeners.erase(std::remove(_listeners.begin(), _listeners.end(), &delegate), _listeners.end());
}

// Queues one callback. `each` runs for the listeners and `once`, if set, runs after them. Lambdas
// passed here capture their data by value, because the state they describe may have changed by the
// time deliver() runs them.
void GotyeAPI::post(std::function<void(GotyeDelegate&)> each, std::function<void()> once) {
    _calls.push_back(Call{std::move(each), std::move(once)});
}

void GotyeAPI::deliver() {
    // A delegate that calls mainLoop() from its callback ends up here. The outer loop is still
    // running and will take the remaining calls in order.
    if (_delivering) return;
    _delivering = true;
    // Calls posted by a callback run in this same pass, after those before them.
    while (!_calls.empty()) {
        // The call is moved out and removed before it runs, since callbacks can add to the same
        // queue.
        Call call = std::move(_calls.front());
        _calls.pop_front();
        // Callbacks may add or remove listeners, so the loop walks a copy and checks each one
        // against the live list. A delegate removed meanwhile is not called any more, and one just
        // added starts with the next call.
        const std::vector<GotyeDelegate*> listeners = _listeners;
        for (GotyeDelegate* d : listeners)
            if (std::find(_listeners.begin(), _listeners.end(), d) != _listeners.end()) call.each(*d);
        if (call.once) call.once();
    }
    _delivering = false;
}

// The heartbeat of the whole API, to be called regularly from one thread. Network events, worker
// results, timeouts, recording and playback advance only here, and the callbacks they post go out
// at the end of the same pass.
void GotyeAPI::mainLoop() {
    // The zero timeout keeps this from waiting for network data. Retired connections still need
    // the loop in order to finish closing.
    if (_conn || !_retired.empty()) xmpp_run_once(_ctx, 0);
    // Comes after the run because a libstrophe handler must not free the connection it was called
    // for. Handlers set _releaseConn instead.
    releaseConnection();
    // These functions come from finished worker jobs and run on this thread, so they may use
    // members and send requests.
    for (auto& result : _worker->takeResults()) result();
    expireRequests();
    stepTalk();
    // The end of a sound is taken from the clock, using the duration that playMessage() was given.
    if (_playback.voice && Clock::now() >= _playback.ends) {
        _playback.voice = 0;
        post([](GotyeDelegate& d) { d.onPlayStop(); });
    }
    deliver();
}

// --- the session ----------------------------------------------------------------------

std::string GotyeAPI::userJid(const std::string& name) const { return name + "@" + _config.domain; }
std::string GotyeAPI::conferenceService() const {
    return _config.conference.empty() ? "conference." + _config.domain : _config.conference;
}
std::string GotyeAPI::uploadService() const {
    return _config.upload.empty() ? "upload." + _config.domain : _config.upload;
}
// Room 42 gets the node "42" on the conference service, and roomIdOf() turns it back into 42.
std::string GotyeAPI::roomJid(uint32_t room) const { return std::to_string(room) + "@" + conferenceService(); }

// Starts a session. Success and failure both arrive later through onLogin(), never during this
// call.
void GotyeAPI::login(const std::string& name, const char* password) {
    GotyeUser user(name);
    auto fail = [this, user](GotyeStatusCode code) {
        post([code, user](GotyeDelegate& d) { d.onLogin(code, user); });
    };
    if (!_configured) return fail(GotyeStatusCodeNotConfigured);
    if (!validName(name)) return fail(GotyeStatusCodeInvalidArgument);
    if (_loggingIn) return fail(GotyeStatusCodeBusy);
    // Asking again for the account that is already online reports success and leaves its
    // connection alone.
    if (_online && _loginUser.name == name) return fail(GotyeStatusCodeOK);
    std::string secret;
    // A null password selects the one from the configuration, which belongs to the configured
    // account only. Any other name then fails without contacting the server.
    if (password) {
        secret = password;
    } else if (name == _config.account) {
        secret = _config.password;
    } else {
        LOG("no credentials for %s", name.c_str());
        return fail(GotyeStatusCodeLoginFailed);
    }
    if (_conn) {  // another session: end it first
        goOffline(GotyeStatusCodeOK);
        // Moves the old connection to _retired at once, so that _conn is free for the new one. Its
        // late events no longer match _conn and are ignored. If it was online, onLogout() is
        // queued ahead of the new onLogin().
        releaseConnection();
    }
    _conn = xmpp_conn_new(_ctx);
    // With stream management off there is no resuming. A lost connection ends the session, and
    // goOffline() fails whatever was waiting.
    long flags = XMPP_CONN_FLAG_DISABLE_SM;
    // Plain connections only to this machine; anywhere else TLS is required.
    if (!isLoopback(_config.host)) flags |= XMPP_CONN_FLAG_MANDATORY_TLS;
    xmpp_conn_set_flags(_conn, flags);
    // A resource of its own per session, so two devices of one player do not replace each other.
    char* uuid = xmpp_uuid_gen(_ctx);
    // The first 8 characters of the UUID are enough to tell a player's devices apart. The fallback
    // "0" is used when no UUID could be made.
    const std::string resource = std::string(kResource) + "-" + (uuid ? std::string(uuid).substr(0, 8) : "0");
    if (uuid) xmpp_free(_ctx, uuid);
    xmpp_conn_set_jid(_conn, (userJid(name) + "/" + resource).c_str());
    xmpp_conn_set_pass(_conn, secret.c_str());
    // No namespace, name or type filter is given, so every stanza reaches onStanza(), which sorts
    // them by name.
    xmpp_handler_add(_conn, &GotyeAPI::onStanza, nullptr, nullptr, nullptr, this);
    _loginUser = user;
    // The login name doubles as the nickname in rooms. Recognising our own echoes and applying the
    // block list to rooms both depend on the two being equal.
    _nick = name;
    // Set before connecting, because handleDisconnected() uses it to tell a failed login from a
    // lost session.
    _loggingIn = true;
    // This only begins the connection. The outcome comes through onConnectionEvent() during a
    // later mainLoop(), and the branch below handles a start that fails right away.
    if (xmpp_connect_client(_conn, _config.host.c_str(), static_cast<unsigned short>(_config.port),
                            [](xmpp_conn_t* c, xmpp_conn_event_t e, int err, xmpp_stream_error_t*, void* self) {
                                onConnectionEvent(c, e, err, self);
                            }, this) != XMPP_EOK) {
        _loggingIn = false;
        _releaseConn = true;
        fail(GotyeStatusCodeNetworkError);
    }
}

// Does nothing without a connection, so no callback follows in that case. The connection object
// itself is retired by the next mainLoop().
void GotyeAPI::logout() {
    if (!_conn) return;
    goOffline(GotyeStatusCodeOK);
}

int GotyeAPI::isOnline() const { return _online ? 1 : 0; }

void GotyeAPI::onConnectionEvent(xmpp_conn_t* conn, int event, int error, void* self) {
    auto* api = static_cast<GotyeAPI*>(self);
    if (conn != api->_conn) return;  // a session already ended
    // libstrophe sends this event when the stream is authenticated and ready for stanzas, not when
    // the socket opens.
    if (event == XMPP_CONN_CONNECT)
        api->handleConnected();
    else if (event == XMPP_CONN_DISCONNECT || event == XMPP_CONN_FAIL)
        api->handleDisconnected(error);
}

void GotyeAPI::handleConnected() {
    _loggingIn = false;
    // Must be set before the two requests below, since sendIq() answers Offline at once while it
    // is false.
    _online = true;
    // Presence without a type or address marks this resource as available, which servers need
    // before they route ordinary messages to it.
    StanzaRef presence(xmpp_presence_new(_ctx));
    xmpp_send(_conn, presence.s);
    LOG("logged in as %s", _loginUser.name.c_str());
    GotyeUser user = _loginUser;
    post([user](GotyeDelegate& d) { d.onLogin(GotyeStatusCodeOK, user); });
    // Loaded without a callback, so that messages from blocked names can be filtered from early in
    // the session.
    fetchBlockList(false);
    fetchProfile();
}

// Covers three cases: a login that did not succeed, a session that was lost, and the normal end
// after goOffline(), where both flags are already false and just the connection is left to
// release.
void GotyeAPI::handleDisconnected(int error) {
    if (_loggingIn) {
        _loggingIn = false;
        // The socket worked but the session did not open: the server refused the account.
        const GotyeStatusCode code = error == 0 ? GotyeStatusCodeLoginFailed : GotyeStatusCodeNetworkError;
        LOG("login as %s failed (%d)", _loginUser.name.c_str(), error);
        GotyeUser user = _loginUser;
        post([code, user](GotyeDelegate& d) { d.onLogin(code, user); });
        _releaseConn = true;
        return;
    }
    if (_online) {
        LOG("connection lost (%d)", error);
        goOffline(GotyeStatusCodeOffline);
    }
    _releaseConn = true;
}

// Ends the session: rooms, pending requests and sends fail with `why` (OK for a logout).
void GotyeAPI::goOffline(GotyeStatusCode why) {
    // `why` is passed to onLogout() alone. Pending requests, sends and a running history fetch are
    // reported as Offline whatever it says.
    const bool wasOnline = _online;
    _online = false;
    _loggingIn = false;
    // Rooms are dropped without an onLeaveRoom() for each one.
    _rooms.clear();
    // The map is emptied before the answers run, so they cannot disturb the loop. As _online is
    // already false, an answer that tries a new request gets Offline immediately.
    auto iqs = std::move(_iqs);
    _iqs.clear();
    for (auto& entry : iqs) entry.second.answer(nullptr, GotyeStatusCodeOffline);
    auto sends = std::move(_sends);
    _sends.clear();
    for (auto& entry : sends) {
        GotyeMessage m = entry.second.message;
        post([m](GotyeDelegate& d) { d.onSendMessage(GotyeStatusCodeOffline, m); });
    }
    for (auto& h : _history) h.second.fetching = false;
    // The history request is one of the iqs answered above, and its answer clears this key and
    // posts the callback itself. The test keeps the app from hearing about the same fetch twice.
    if (!_fetchingKey.empty()) {
        _fetchingKey.clear();
        post([](GotyeDelegate& d) { d.onGetMessageList(GotyeStatusCodeOffline, 0, false); });
    }
    // A connection that is still being set up is not connected yet. releaseConnection() closes it
    // instead.
    if (_conn && xmpp_conn_is_connected(_conn)) xmpp_disconnect(_conn);
    _releaseConn = true;
    // Posted last, so listeners see the failed requests before the logout. A login that never got
    // online produces no onLogout().
    if (wasOnline) post([why](GotyeDelegate& d) { d.onLogout(why); });
}

// Works in two stages. The current connection is first detached into _retired, then retired ones
// are freed once libstrophe says they are disconnected, which can take several passes. Must not be
// called from inside a libstrophe handler.
void GotyeAPI::releaseConnection() {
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
        xmpp_conn_release(*it);
        it = _retired.erase(it);
    }
}

// --- requests and answers --------------------------------------------------------------

void GotyeAPI::sendIq(xmpp_stanza_t* iq, Answer answer) {
    StanzaRef owned(iq);
    if (!_online) {
        answer(nullptr, GotyeStatusCodeOffline);
        return;
    }
    // Requests use "q", messages "m" and history queries "h" before a number from one shared
    // counter, so no two ids in this process are the same.
    const std::string id = "q" + std::to_string(++_serial);
    xmpp_stanza_set_id(iq, id.c_str());
    _iqs[id] = PendingIq{std::move(answer), Clock::now() + kAnswerTimeout};
    xmpp_send(_conn, iq);
}

void GotyeAPI::expireRequests() {
    const auto now = Clock::now();
    for (auto it = _iqs.begin(); it != _iqs.end();) {
        if (it->second.deadline > now) {
            ++it;
            continue;
        }
        // The entry is removed before its answer runs. A reply that arrives after the timeout then
        // finds nothing in handleIq() and is ignored.
        Answer answer = std::move(it->second.answer);
        it = _iqs.erase(it);
        answer(nullptr, GotyeStatusCodeTimeout);
    }
    for (auto it = _sends.begin(); it != _sends.end();) {
        if (it->second.deadline > now) {
            ++it;
            continue;
        }
        // These are room messages whose echo did not come back in time. A later echo finds no
        // entry and is dropped by handleMessage().
        GotyeMessage m = it->second.message;
        it = _sends.erase(it);
        post([m](GotyeDelegate& d) { d.onSendMessage(GotyeStatusCodeTimeout, m); });
    }
}

int GotyeAPI::onStanza(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* self) {
    auto* api = static_cast<GotyeAPI*>(self);
    // Returning 1 keeps the handler registered. A return of 0 would remove it, and no further
    // stanzas would arrive.
    if (conn != api->_conn) return 1;
    const char* name = xmpp_stanza_get_name(stanza);
    if (!name) return 1;
    if (!strcmp(name, "iq"))
        api->handleIq(stanza);
    else if (!strcmp(name, "presence"))
        api->handlePresence(stanza);
    else if (!strcmp(name, "message"))
        api->handleMessage(stanza);
    return 1;
}

void GotyeAPI::handleIq(xmpp_stanza_t* iq) {
    const std::string type = attr(iq, "type");
    const std::string id = attr(iq, "id");
    if (type == "result" || type == "error") {
        // Replies are matched by id alone. One without an entry has already timed out or was never
        // asked for.
        auto it = _iqs.find(id);
        if (it == _iqs.end()) return;
        // Moved out and erased first, so the answer is free to send new requests and cannot run
        // twice.
        Answer answer = std::move(it->second.answer);
        _iqs.erase(it);
        answer(iq, type == "result" ? GotyeStatusCodeOK : codeOfError(iq));
        return;
    }
    if (type != "get" && type != "set") return;
    // Pushes of our block list from the server (only from our own account).
    const std::string from = attr(iq, "from");
    const bool fromServer = from.empty() || from == _config.domain || Jid(from).node == _nick;
    xmpp_stanza_t* block = child(iq, "block", kNsBlocking);
    xmpp_stanza_t* unblock = child(iq, "unblock", kNsBlocking);
    if (type == "set" && fromServer && (block || unblock)) {
        xmpp_stanza_t* list = block ? block : unblock;
        // In the blocking protocol an unblock without items means that everybody is unblocked. The
        // loop below then has nothing to do.
        if (unblock && !xmpp_stanza_get_children(unblock)) _blocked.clear();
        for (xmpp_stanza_t* item = xmpp_stanza_get_children(list); item; item = xmpp_stanza_get_next(item)) {
            // Names are stored without their domain, the form in which handleMessage() looks them
            // up. An item that blocks a whole domain has no node and is skipped.
            const std::string node = Jid(attr(item, "jid")).node;
            if (node.empty()) continue;
            if (block) _blocked.insert(node);
            else _blocked.erase(node);
        }
        StanzaRef reply(xmpp_iq_new(_ctx, "result", id.c_str()));
        if (!from.empty()) xmpp_stanza_set_to(reply.s, from.c_str());
        xmpp_send(_conn, reply.s);
        return;
    }
    // Anything else asked of us is not offered.
    StanzaRef reply(xmpp_iq_new(_ctx, "error", id.c_str()));
    if (!from.empty()) xmpp_stanza_set_to(reply.s, from.c_str());
    xmpp_stanza_t* error = adopt(reply.s, element(_ctx, "error"));
    xmpp_stanza_set_type(error, "cancel");
    adopt(error, element(_ctx, "service-unavailable", kNsStanzas));
    xmpp_send(_conn, reply.s);
}

// --- profile -----------------------------------------------------------------------------

void GotyeAPI::fetchProfile() {
    // Without a "to" address the server answers for our own account. The DESC field of the vCard
    // holds the user's info text.
    xmpp_stanza_t* iq = xmpp_iq_new(_ctx, "get", nullptr);
    adopt(iq, element(_ctx, "vCard", kNsVcard));
    sendIq(iq, [this](xmpp_stanza_t* reply, GotyeStatusCode code) {
        if (code == GotyeStatusCodeOK) {
            xmpp_stanza_t* card = child(reply, "vCard", kNsVcard);
            _loginUser.info = textOf(card ? xmpp_stanza_get_child_by_name(card, "DESC") : nullptr);
        } else if (code == GotyeStatusCodeInvalidArgument) {
            code = GotyeStatusCodeOK;  // no card yet
        }
        // The copy is taken after the update, so the callback shows the new info on success and
        // the previous one on failure.
        GotyeUser user = _loginUser;
        post([code, user](GotyeDelegate& d) { d.onGetProfile(code, user); });
    });
}

void GotyeAPI::reqModifyUserInfo(const GotyeUser& user, const char*) {
    xmpp_stanza_t* iq = xmpp_iq_new(_ctx, "set", nullptr);
    xmpp_stanza_t* card = adopt(iq, element(_ctx, "vCard", kNsVcard));
    // Setting a vCard replaces the whole card, so the nickname is sent again along with the new
    // text. The user name in the argument is not used.
    addText(_ctx, card, "NICKNAME", _loginUser.name);
    addText(_ctx, card, "DESC", user.info);
    sendIq(iq, [this, user](xmpp_stanza_t*, GotyeStatusCode code) {
        GotyeUser changed = _loginUser;
        // Our own copy changes only once the server has accepted the card. On failure the callback
        // carries the info that still applies.
        if (code == GotyeStatusCodeOK) changed.info = _loginUser.info = user.info;
        post([code, changed](GotyeDelegate& d) { d.onModifyUserInfo(code, changed); });
    });
}

void GotyeAPI::reqUserInfo(const GotyeUser& user) {
    if (!validName(user.name)) {
        post([user](GotyeDelegate& d) { d.onGetUserInfo(GotyeStatusCodeInvalidArgument, user); });
        return;
    }
    xmpp_stanza_t* iq = xmpp_iq_new(_ctx, "get", nullptr);
    xmpp_stanza_set_to(iq, userJid(user.name).c_str());
    adopt(iq, element(_ctx, "vCard", kNsVcard));
    sendIq(iq, [this, user](xmpp_stanza_t* reply, GotyeStatusCode code) {
        GotyeUser found = user;
        // With no reply, or a reply without a card, the user is returned as it was passed in,
        // together with the code. Unlike fetchProfile(), a missing card is not turned into OK
        // here.
        xmpp_stanza_t* card = child(reply, "vCard", kNsVcard);
        if (card) found.info = textOf(xmpp_stanza_get_child_by_name(card, "DESC"));
        post([code, found](GotyeDelegate& d) { d.onGetUserInfo(code, found); });
    });
}

// --- rooms ---------------------------------------------------------------------------------

bool GotyeAPI::isInRoom(const GotyeRoom& room) const {
    auto it = _rooms.find(static_cast<uint32_t>(room.id));
    // A room counts as entered only after the server has confirmed it. Between enterRoom() and
    // that confirmation this is false.
    return _online && it != _rooms.end() && it->second.joined;
}

void GotyeAPI::enterRoom(const GotyeRoom& room) {
    const auto id = static_cast<uint32_t>(room.id);
    GotyeRoom target(id);
    auto report = [this, target](GotyeStatusCode code) {
        post([code, target](GotyeDelegate& d) { d.onEnterRoom(code, target); });
    };
    if (!_online) return report(GotyeStatusCodeOffline);
    if (room.id <= 0 || room.id > 0xffffffffLL) return report(GotyeStatusCodeInvalidArgument);
    // The entry has to exist before the presence goes out, because handlePresence() ignores rooms
    // it does not find here.
    RoomState& state = _rooms[id];
    if (state.joined) return report(GotyeStatusCodeOK);
    if (state.entering) return;  // the first request reports
    state.entering = true;
    StanzaRef presence(xmpp_presence_new(_ctx));
    xmpp_stanza_set_to(presence.s, (roomJid(id) + "/" + _nick).c_str());
    xmpp_stanza_t* x = adopt(presence.s, element(_ctx, "x", kNsMuc));
    xmpp_stanza_t* history = adopt(x, element(_ctx, "history"));
    xmpp_stanza_set_attribute(history, "maxstanzas", "0");  // history comes from the archive
    xmpp_send(_conn, presence.s);
}

void GotyeAPI::leaveRoom(const GotyeRoom& room) {
    const auto id = static_cast<uint32_t>(room.id);
    GotyeRoom target(id);
    auto it = _rooms.find(id);
    if (!_online || it == _rooms.end() || !it->second.joined) {
        const GotyeStatusCode code = _online ? GotyeStatusCodeNotInRoom : GotyeStatusCodeOffline;
        post([code, target](GotyeDelegate& d) { d.onLeaveRoom(code, target); });
        return;
    }
    // Tells handlePresence() that the coming "unavailable" was asked for. The room stays joined
    // until that confirmation arrives.
    it->second.leaving = true;
    StanzaRef presence(xmpp_presence_new(_ctx));
    xmpp_stanza_set_type(presence.s, "unavailable");
    xmpp_stanza_set_to(presence.s, (roomJid(id) + "/" + _nick).c_str());
    xmpp_send(_conn, presence.s);
}

// Follows our own presence in rooms, which is how the server confirms both entering and leaving.
// Presence of other occupants is ignored.
void GotyeAPI::handlePresence(xmpp_stanza_t* presence) {
    Jid from(attr(presence, "from"));
    uint32_t id = 0;
    if (from.domain != conferenceService() || !roomIdOf(from.node, id)) return;
    auto it = _rooms.find(id);
    if (it == _rooms.end()) return;
    RoomState& state = it->second;
    GotyeRoom room(id);
    const std::string type = attr(presence, "type");
    if (type == "error") {
        // An error counts only while an entry is pending. For a room already joined it changes
        // nothing.
        if (state.entering) {
            const GotyeStatusCode code = codeOfError(presence);
            _rooms.erase(it);
            post([code, room](GotyeDelegate& d) { d.onEnterRoom(code, room); });
        }
        return;
    }
    bool self = false;
    if (xmpp_stanza_t* x = child(presence, "x", kNsMucUser)) {
        for (xmpp_stanza_t* c = xmpp_stanza_get_children(x); c; c = xmpp_stanza_get_next(c)) {
            const char* name = xmpp_stanza_get_name(c);
            // Status code 110 is how a room marks the presence that refers to the receiver itself.
            if (name && !strcmp(name, "status") && attr(c, "code") == "110") self = true;
        }
    }
    if (!self) return;
    if (type == "unavailable") {
        // Read before the erase below, which destroys the entry that `state` refers to.
        const bool asked = state.leaving;
        _rooms.erase(it);
        // An "unavailable" that nobody asked for means the room removed us, so it is reported as
        // NotInRoom.
        const GotyeStatusCode code = asked ? GotyeStatusCodeOK : GotyeStatusCodeNotInRoom;
        post([code, room](GotyeDelegate& d) { d.onLeaveRoom(code, room); });
    } else if (!state.joined) {
        state.joined = true;
        state.entering = false;
        post([room](GotyeDelegate& d) { d.onEnterRoom(GotyeStatusCodeOK, room); });
    }
}

// --- messages ----------------------------------------------------------------------------

std::string GotyeAPI::historyKey(const GotyeChatTarget& target) const {
    // Room 42 becomes "room:42" and a user named "42" becomes "user:42", so the two do not share a
    // history. handleArchived() reads the prefix to tell which kind it is filling.
    return target.type == GotyeChatTargetTypeRoom ? "room:" + std::to_string(static_cast<uint32_t>(target.id))
                                                  : "user:" + target.name;
}

void GotyeAPI::remember(const std::string& key, const GotyeMessage& message) {
    History& h = _history[key];
    // A message whose archive id is already known is not stored again. The same set is used when
    // older pages are merged, so a room message received live is not added a second time from the
    // archive. Without an id there is nothing to compare, and the message is appended.
    if (!message.archiveId.empty() && !h.archiveIds.insert(message.archiveId).second) return;
    h.messages.push_back(message);
}

// The caller owns the result. readPayload() is the reverse of this, so a change to the elements
// here needs the matching change there.
xmpp_stanza_t* GotyeAPI::buildMessage(const GotyeMessage& message, const std::string& id) {
    const bool room = message.receiver.type == GotyeChatTargetTypeRoom;
    const std::string to = room ? roomJid(static_cast<uint32_t>(message.receiver.id)) : userJid(message.receiver.name);
    xmpp_stanza_t* m = xmpp_message_new(_ctx, room ? "groupchat" : "chat", to.c_str(), id.c_str());
    const bool voice = message.type == GotyeMessageTypeAudio;
    // Other XMPP clients see the voice message's URL.
    xmpp_message_set_body(m, voice ? message.media.url.c_str() : message.text.c_str());
    if (message.hasExtraData()) {
        // Extra data is arbitrary bytes, which XML text cannot carry, so it travels as Base64.
        char* encoded = xmpp_base64_encode(_ctx, reinterpret_cast<const unsigned char*>(message.getExtraData()),
                                           message.getExtraDataLen());
        xmpp_stanza_t* extra = adopt(m, element(_ctx, "extra", kNsChat));
        xmpp_stanza_t* t = xmpp_stanza_new(_ctx);
        xmpp_stanza_set_text(t, encoded ? encoded : "");
        adopt(extra, t);
        if (encoded) xmpp_free(_ctx, encoded);
    }
    if (voice) {
        xmpp_stanza_t* v = adopt(m, element(_ctx, "voice", kNsChat));
        // The receiving client reads the URL and the duration in milliseconds from these
        // attributes.
        xmpp_stanza_set_attribute(v, "url", message.media.url.c_str());
        xmpp_stanza_set_attribute(v, "duration", std::to_string(message.media.duration).c_str());
        xmpp_stanza_t* oob = adopt(m, element(_ctx, "x", kNsOob));
        addText(_ctx, oob, "url", message.media.url);
    }
    return m;
}

void GotyeAPI::sendMessage(const GotyeMessage& message) {
    auto fail = [this, message](GotyeStatusCode code) {
        post([code, message](GotyeDelegate& d) { d.onSendMessage(code, message); });
    };
    if (!_online) return fail(GotyeStatusCodeOffline);
    if (message.getExtraDataLen() > GotyeMessage::kMaxExtraData) return fail(GotyeStatusCodeInvalidArgument);
    if (message.type != GotyeMessageTypeText && message.type != GotyeMessageTypeAudio)
        return fail(GotyeStatusCodeInvalidArgument);
    // A voice message must have been uploaded already, because just its URL is sent. uploadVoice()
    // fills it in.
    if (message.type == GotyeMessageTypeAudio && message.media.url.empty()) return fail(GotyeStatusCodeInvalidArgument);
    GotyeMessage sent = message;
    sent.sender = _loginUser;
    const bool room = message.receiver.type == GotyeChatTargetTypeRoom;
    if (room) {
        // Sending to a room needs a confirmed entry, not just an enterRoom() call.
        if (!isInRoom(GotyeRoom(static_cast<uint32_t>(message.receiver.id)))) return fail(GotyeStatusCodeNotInRoom);
    } else if (!validName(message.receiver.name)) {
        return fail(GotyeStatusCodeInvalidArgument);
    }
    const std::string id = "m" + std::to_string(++_serial);
    StanzaRef stanza(buildMessage(sent, id));
    xmpp_send(_conn, stanza.s);
    if (room) {
        // A room's echo of our message says it was delivered (and gives its archive id).
        _sends[id] = PendingSend{sent, Clock::now() + kAnswerTimeout};
    } else {
        // A server does not echo private messages, so this one is stored and reported at once. OK
        // here means handed to the connection, not received by the other side.
        remember(historyKey(sent.receiver), sent);
        post([sent](GotyeDelegate& d) { d.onSendMessage(GotyeStatusCodeOK, sent); });
    }
}

// Reads text, extra data and voice media of a message stanza into `message`.
bool GotyeAPI::readPayload(xmpp_stanza_t* stanza, GotyeMessage& message) const {
    xmpp_stanza_t* body = xmpp_stanza_get_child_by_name(stanza, "body");
    xmpp_stanza_t* voice = child(stanza, "voice", kNsChat);
    if (!body && !voice) return false;  // subjects, chat states, receipts
    message.type = voice ? GotyeMessageTypeAudio : GotyeMessageTypeText;
    if (voice) {
        message.media.url = attr(voice, "url");
        const std::string duration = attr(voice, "duration");
        const unsigned long ms = strtoul(duration.c_str(), nullptr, 10);
        // The duration comes from the sender, so it is capped at 600000 ms, ten minutes. "900000"
        // becomes 600000, and a missing or unreadable value becomes 0.
        message.media.duration = ms > 600000 ? 600000 : static_cast<unsigned>(ms);
        // Other schemes are refused here, since the URL is later handed to MediaWorker::httpGet().
        // The comparison is case-sensitive.
        if (message.media.url.compare(0, 7, "http://") != 0 && message.media.url.compare(0, 8, "https://") != 0)
            return false;
    } else {
        message.text = textOf(body);
    }
    if (xmpp_stanza_t* extra = child(stanza, "extra", kNsChat)) {
        const std::string encoded = textOf(extra);
        // Base64 of kMaxExtraData bytes; anything longer is dropped unread.
        if (!encoded.empty() && encoded.size() <= (GotyeMessage::kMaxExtraData + 2) / 3 * 4 + 4) {
            unsigned char* bytes = nullptr;
            size_t length = 0;
            xmpp_base64_decode_bin(_ctx, encoded.c_str(), encoded.size(), &bytes, &length);
            if (bytes) {
                if (length <= GotyeMessage::kMaxExtraData) message.putExtraData(bytes, static_cast<unsigned>(length));
                xmpp_free(_ctx, bytes);
            }
        } else if (!encoded.empty()) {
            LOG("extra data of %zu characters dropped", encoded.size());
        }
    }
    return true;
}

// Sorts a message into an archive result, a bounced send, room chat or private chat. The order
// matters: an archive result wraps the real message and has no body of its own to read.
void GotyeAPI::handleMessage(xmpp_stanza_t* stanza) {
    if (xmpp_stanza_t* result = child(stanza, "result", kNsMam)) {
        handleArchived(result);
        return;
    }
    const std::string type = attr(stanza, "type");
    const std::string id = attr(stanza, "id");
    if (type == "error") {
        auto it = _sends.find(id);
        // Just room messages wait in _sends. An error for a private message finds no entry, as
        // that one was already reported as sent.
        if (it == _sends.end()) return;
        GotyeMessage m = it->second.message;
        _sends.erase(it);
        const GotyeStatusCode code = codeOfError(stanza);
        post([code, m](GotyeDelegate& d) { d.onSendMessage(code, m); });
        return;
    }
    Jid from(attr(stanza, "from"));
    GotyeMessage message = GotyeMessage::createTextMessage(GotyeChatTarget(), "");
    if (!readPayload(stanza, message)) return;
    // Present when the message was held back before delivery. The stamp gives the time it was
    // originally sent.
    if (xmpp_stanza_t* delay = child(stanza, "delay", kNsDelay)) message.date = stampSeconds(attr(delay, "stamp"));
    if (type == "groupchat") {
        uint32_t room = 0;
        // A message without a resource comes from the room itself rather than from an occupant,
        // and is not shown as chat.
        if (from.domain != conferenceService() || !roomIdOf(from.node, room) || from.resource.empty()) return;
        if (!isInRoom(GotyeRoom(room))) return;
        for (xmpp_stanza_t* c = xmpp_stanza_get_children(stanza); c; c = xmpp_stanza_get_next(c)) {
            const char* name = xmpp_stanza_get_name(c);
            const char* ns = xmpp_stanza_get_ns(c);
            // Other services can add a stanza-id too. The one whose "by" names this room is the id
            // under which the room's archive knows the message.
            if (name && ns && !strcmp(name, "stanza-id") && !strcmp(ns, kNsStanzaId) &&
                attr(c, "by") == roomJid(room))
                message.archiveId = attr(c, "id");
        }
        message.receiver = GotyeRoom(room);
        message.sender = GotyeUser(from.resource);
        if (from.resource == _nick) {
            auto it = _sends.find(id);
            if (it == _sends.end()) return;  // our message from another session
            // The stored copy is used rather than the echo, so the callback gets the message as
            // the app sent it, with its local media paths. Just the archive id is taken from the
            // echo.
            GotyeMessage sent = it->second.message;
            _sends.erase(it);
            sent.archiveId = message.archiveId;
            remember(historyKey(sent.receiver), sent);
            post([sent](GotyeDelegate& d) { d.onSendMessage(GotyeStatusCodeOK, sent); });
            return;
        }
        // Blocked names are compared with the nickname, which works because this client enters
        // rooms under the login name.
        if (_blocked.count(from.resource)) return;
        remember(historyKey(message.receiver), message);
    } else if (type == "chat" || type == "normal" || type.empty()) {
        // A user is known by the node alone, so the same name on another domain would look like
        // one of our own players. Such messages are ignored.
        if (from.domain != _config.domain || !validName(from.node)) return;
        if (_blocked.count(from.node)) return;
        message.sender = GotyeUser(from.node);
        message.receiver = _loginUser;
        // Filed under the sender, which is the same key that our replies to that person use.
        remember(historyKey(message.sender), message);
    } else {
        return;
    }
    post([message](GotyeDelegate& d) {
        bool download = false;
        d.onReceiveMessage(message, &download);
    });
}

// --- history -----------------------------------------------------------------------------

void GotyeAPI::setMessageRequestIncrement(int increment) { _increment = std::max(1, std::min(increment, 100)); }

void GotyeAPI::activeSession(const GotyeChatTarget& target) { _activeSession = historyKey(target); }

// With `more` false this returns the messages held locally and sends nothing. With `more` true it
// asks the archive for an older page and returns an empty list; after onGetMessageList() the
// caller reads again with `more` false. The reference points into live storage that changes with
// new messages, so copy what must last.
const std::vector<GotyeMessage>& GotyeAPI::getMessageList(const GotyeChatTarget& target, bool more) {
    static const std::vector<GotyeMessage> kNone;
    const std::string key = historyKey(target);
    if (!more) {
        auto it = _history.find(key);
        return it == _history.end() ? kNone : it->second.messages;
    }
    auto report = [this](GotyeStatusCode code) {
        post([code](GotyeDelegate& d) { d.onGetMessageList(code, 0, false); });
    };
    if (!_online) {
        report(GotyeStatusCodeOffline);
        return kNone;
    }
    // One fetch runs at a time, because handleArchived() files results under _fetchingKey and does
    // not look at the query id.
    if (!_fetchingKey.empty()) {
        report(GotyeStatusCodeBusy);
        return kNone;
    }
    History& h = _history[key];
    // The start of the archive was reached earlier, so this answers at once without asking the
    // server.
    if (h.complete) {
        post([](GotyeDelegate& d) { d.onGetMessageList(GotyeStatusCodeOK, 0, false); });
        return kNone;
    }
    xmpp_stanza_t* iq = xmpp_iq_new(_ctx, "set", nullptr);
    // A room keeps its own archive and is asked directly. Without an address the query goes to our
    // own account's archive.
    if (target.type == GotyeChatTargetTypeRoom) xmpp_stanza_set_to(iq, roomJid(static_cast<uint32_t>(target.id)).c_str());
    xmpp_stanza_t* query = adopt(iq, element(_ctx, "query", kNsMam));
    const std::string queryId = "h" + std::to_string(++_serial);
    xmpp_stanza_set_attribute(query, "queryid", queryId.c_str());
    if (target.type != GotyeChatTargetTypeRoom) {
        // A private conversation: our own archive, filtered to the partner.
        xmpp_stanza_t* form = adopt(query, element(_ctx, "x", "jabber:x:data"));
        xmpp_stanza_set_type(form, "submit");
        xmpp_stanza_t* field = adopt(form, element(_ctx, "field"));
        xmpp_stanza_set_attribute(field, "var", "FORM_TYPE");
        xmpp_stanza_set_type(field, "hidden");
        addText(_ctx, field, "value", kNsMam);
        field = adopt(form, element(_ctx, "field"));
        xmpp_stanza_set_attribute(field, "var", "with");
        addText(_ctx, field, "value", userJid(target.name));
    }
    xmpp_stanza_t* set = adopt(query, element(_ctx, "set", kNsRsm));
    addText(_ctx, set, "max", std::to_string(_increment));
    // An empty "before" asks for the newest page. With a page size of 20, the first request brings
    // the latest 20 messages and h.oldest becomes the id of the earliest of them, so the next
    // request brings the 20 before that.
    addText(_ctx, set, "before", h.oldest);
    h.fetching = true;
    // Set before sending, so the results find their conversation. The answer below clears it and
    // lets the next fetch start.
    _fetchingKey = key;
    sendIq(iq, [this, key](xmpp_stanza_t* reply, GotyeStatusCode code) {
        History& page = _history[key];
        page.fetching = false;
        // The archived messages arrive as separate stanzas ahead of this reply, so the page is
        // complete by now. After an error they are discarded.
        std::vector<GotyeMessage> fetched = std::move(page.pending);
        page.pending.clear();
        if (_fetchingKey == key) _fetchingKey.clear();
        int added = 0;
        if (code == GotyeStatusCodeOK) {
            xmpp_stanza_t* fin = child(reply, "fin", kNsMam);
            page.complete = attr(fin, "complete") == "true" || fetched.empty();
            xmpp_stanza_t* set = child(fin, "set", kNsRsm);
            const std::string first = textOf(set ? xmpp_stanza_get_child_by_name(set, "first") : nullptr);
            if (!first.empty()) page.oldest = first;
            std::vector<GotyeMessage> older;
            // Drops messages that are already held. If 20 were fetched and 3 of them had come in
            // live, 17 are added and 17 is the number reported.
            for (GotyeMessage& m : fetched)
                if (m.archiveId.empty() || page.archiveIds.insert(m.archiveId).second) older.push_back(std::move(m));
            added = static_cast<int>(older.size());
            // A page is in time order and older than what is held, so it goes in front as one
            // block.
            page.messages.insert(page.messages.begin(), older.begin(), older.end());
        }
        const bool more = code == GotyeStatusCodeOK && !page.complete;
        post([code, added, more](GotyeDelegate& d) { d.onGetMessageList(code, added, more); });
    });
    return kNone;
}

// One archived message of the history page being fetched.
void GotyeAPI::handleArchived(xmpp_stanza_t* result) {
    // Results that arrive after the fetch has timed out or the session has ended have no
    // conversation to go to.
    if (_fetchingKey.empty()) return;
    xmpp_stanza_t* forwarded = child(result, "forwarded", kNsForward);
    xmpp_stanza_t* original = forwarded ? xmpp_stanza_get_child_by_name(forwarded, "message") : nullptr;
    if (!original) return;
    GotyeMessage message = GotyeMessage::createTextMessage(GotyeChatTarget(), "");
    if (!readPayload(original, message)) return;
    // The id on the result element is the archive's own, the same one a live room message carries
    // in its stanza-id.
    message.archiveId = attr(result, "id");
    if (xmpp_stanza_t* delay = child(forwarded, "delay", kNsDelay)) message.date = stampSeconds(attr(delay, "stamp"));
    Jid from(attr(original, "from"));
    History& h = _history[_fetchingKey];
    if (_fetchingKey.compare(0, 5, "room:") == 0) {
        uint32_t room = 0;
        if (!roomIdOf(from.node, room) || from.resource.empty()) return;
        if (_blocked.count(from.resource)) return;
        message.receiver = GotyeRoom(room);
        message.sender = GotyeUser(from.resource);
    } else {
        Jid to(attr(original, "to"));
        // Our own archive holds both directions of a conversation. The sender's node tells whether
        // we wrote the message or received it.
        if (from.node == _nick) {
            message.sender = _loginUser;
            message.receiver = GotyeUser(to.node);
        } else {
            if (_blocked.count(from.node)) return;
            message.sender = GotyeUser(from.node);
            message.receiver = _loginUser;
        }
    }
    // Kept apart from h.messages until the reply arrives, so the app does not see half a page.
    h.pending.push_back(std::move(message));
}

// --- block list ----------------------------------------------------------------------------

void GotyeAPI::fetchBlockList(bool report) {
    xmpp_stanza_t* iq = xmpp_iq_new(_ctx, "get", nullptr);
    adopt(iq, element(_ctx, "blocklist", kNsBlocking));
    sendIq(iq, [this, report](xmpp_stanza_t* reply, GotyeStatusCode code) {
        std::vector<GotyeUser> users;
        if (code == GotyeStatusCodeOK) {
            // The server's list replaces the local one. On failure the local set stays as it was.
            _blocked.clear();
            xmpp_stanza_t* list = child(reply, "blocklist", kNsBlocking);
            for (xmpp_stanza_t* item = list ? xmpp_stanza_get_children(list) : nullptr; item;
                 item = xmpp_stanza_get_next(item)) {
                const std::string node = Jid(attr(item, "jid")).node;
                if (node.empty()) continue;
                _blocked.insert(node);
                users.emplace_back(node);
            }
        }
        if (report) post([code, users](GotyeDelegate& d) { d.onGetBlockedList(code, users); });
    });
}

void GotyeAPI::changeBlock(const GotyeUser& user, bool add) {
    auto report = [this, user, add](GotyeStatusCode code) {
        post([code, user, add](GotyeDelegate& d) {
            if (add) d.onAddBlocked(code, user);
            else d.onRemoveBlocked(code, user);
        });
    };
    if (!validName(user.name)) return report(GotyeStatusCodeInvalidArgument);
    xmpp_stanza_t* iq = xmpp_iq_new(_ctx, "set", nullptr);
    xmpp_stanza_t* list = adopt(iq, element(_ctx, add ? "block" : "unblock", kNsBlocking));
    xmpp_stanza_t* item = adopt(list, element(_ctx, "item"));
    xmpp_stanza_set_attribute(item, "jid", userJid(user.name).c_str());
    // The local set changes after the server has agreed. The server may also push the same change
    // to handleIq(), which does no harm because inserting or erasing a name twice has the same
    // result.
    sendIq(iq, [this, user, add, report](xmpp_stanza_t*, GotyeStatusCode code) {
        if (code == GotyeStatusCodeOK) {
            if (add) _blocked.insert(user.name);
            else _blocked.erase(user.name);
        }
        report(code);
    });
}

void GotyeAPI::reqAddBlocked(const GotyeUser& user) { changeBlock(user, true); }
void GotyeAPI::reqRemoveBlocked(const GotyeUser& user) { changeBlock(user, false); }
void GotyeAPI::reqBlockedList() { fetchBlockList(true); }

// --- voice ---------------------------------------------------------------------------------

void GotyeAPI::startTalk(const GotyeChatTarget& target, GotyeWhineMode, bool realTime, unsigned maxDurationMs) {
    auto report = [this, target, realTime](GotyeStatusCode code) {
        post([code, target, realTime](GotyeDelegate& d) { d.onStartTalk(code, target, realTime); });
    };
    if (!_online) return report(GotyeStatusCodeOffline);
    if (_talk) return report(GotyeStatusCodeBusy);
    if (target.type == GotyeChatTargetTypeRoom && !isInRoom(GotyeRoom(static_cast<uint32_t>(target.id))))
        return report(GotyeStatusCodeNotInRoom);
    _mediaDir = engine::FileUtils::getInstance()->getWritablePath() + "chat/";
    if (!engine::FileUtils::createDirectories(_mediaDir)) return report(GotyeStatusCodeMediaError);
    auto talk = std::make_unique<Talk>();
    talk->target = target;
    // Zero means the default of 60000 ms, one minute.
    talk->maxMs = maxDurationMs ? maxDurationMs : 60000;
    talk->raw = _mediaDir + "talk" + std::to_string(++_serial) + ".raw";
    _capture = std::make_unique<VoiceCapture>();
    // _talk is set after the capture has started. A failed start therefore leaves no talk behind
    // that would block the next one.
    if (!_capture->start(talk->raw)) {
        _capture.reset();
        return report(GotyeStatusCodeMediaError);
    }
    _talk = std::move(talk);
    report(GotyeStatusCodeOK);
}

void GotyeAPI::stopTalk() {
    if (!_talk || _talk->stopping) return;
    _talk->stopping = true;
    // This just asks the capture to stop. stepTalk() goes on when it has finished, and a second
    // call before then is ignored.
    _capture->stop();
}

int GotyeAPI::getTalkingPower() const { return _capture && _talk && !_talk->stopping ? _capture->level() : 0; }

void GotyeAPI::stepTalk() {
    if (!_talk) return;
    // The limit is checked once per mainLoop(), so a recording can run over by the time between
    // two calls.
    if (!_talk->stopping && _capture->elapsedMs() >= _talk->maxMs) stopTalk();
    if (_talk->stopping && !_talk->encoding && _capture->finished()) finishTalk();
}

// The capture is complete: encode on the worker, then ask for an upload slot and upload.
void GotyeAPI::finishTalk() {
    _talk->encoding = true;
    const std::string raw = _talk->raw;
    // Replaces the last four characters, so "talk7.raw" becomes "talk7.amr". This relies on the
    // name that startTalk() gave the file.
    const std::string amr = raw.substr(0, raw.size() - 4) + ".amr";
    GotyeMessage message = GotyeMessage::createAudioMessage(_talk->target);
    message.sender = _loginUser;
    // The outer function runs on the worker and uses just its own copies. The function it returns
    // is run by mainLoop(), where members may be used again.
    _worker->run([this, raw, amr, message]() mutable -> std::function<void()> {
        unsigned duration = 0;
        const bool ok = VoiceFile::encodeRaw(raw, amr, duration);
        // The raw recording is removed whether or not encoding worked.
        remove(raw.c_str());
        return [this, ok, amr, duration, message]() mutable {
            message.media.path = amr;
            message.media.duration = duration;
            if (!ok) {
                // Ending the talk here allows the next startTalk(). There is nothing to send, so
                // what listeners put in `own` is not looked at.
                _talk.reset();
                _capture.reset();
                bool own = false;
                post([message, own](GotyeDelegate& d) mutable {
                    d.onStopTalk(GotyeStatusCodeMediaError, false, message, &own);
                });
                return;
            }
            uploadVoice(message, amr);
        };
    });
}

// Asks the upload service for a slot, puts the file there on the worker, then ends the talk. Every
// path must finish through `done`, otherwise _talk stays set and startTalk() keeps answering Busy.
void GotyeAPI::uploadVoice(GotyeMessage message, const std::string& file) {
    auto done = [this](GotyeStatusCode code, GotyeMessage m) {
        _talk.reset();
        _capture.reset();
        // The two functions below run one after the other and must see the same flag and message,
        // hence the shared pointers.
        auto sendsItself = std::make_shared<bool>(false);
        auto message = std::make_shared<GotyeMessage>(std::move(m));
        post(
            [code, sendsItself, message](GotyeDelegate& d) {
                bool own = false;
                d.onStopTalk(code, false, *message, &own);
                // One listener that wants to send the message itself is enough to stop the
                // automatic send, and a later listener cannot undo it.
                if (own) *sendsItself = true;
            },
            [this, code, sendsItself, message] {
                // No listener took it: the SDK sends the recording itself.
                if (code == GotyeStatusCodeOK && !*sendsItself) sendMessage(*message);
            });
    };
    FILE* f = fopen(file.c_str(), "rb");
    // The slot request has to state the exact size in advance, because the server grants the slot
    // for that size.
    long size = 0;
    if (f) {
        fseek(f, 0, SEEK_END);
        size = ftell(f);
        fclose(f);
    }
    const std::string name = file.substr(file.rfind('/') + 1);
    xmpp_stanza_t* iq = xmpp_iq_new(_ctx, "get", nullptr);
    xmpp_stanza_set_to(iq, uploadService().c_str());
    xmpp_stanza_t* request = adopt(iq, element(_ctx, "request", kNsUpload));
    xmpp_stanza_set_attribute(request, "filename", name.c_str());
    xmpp_stanza_set_attribute(request, "size", std::to_string(size).c_str());
    xmpp_stanza_set_attribute(request, "content-type", "audio/amr");
    sendIq(iq, [this, message, file, done](xmpp_stanza_t* reply, GotyeStatusCode code) {
        xmpp_stanza_t* slot = child(reply, "slot", kNsUpload);
        xmpp_stanza_t* put = slot ? xmpp_stanza_get_child_by_name(slot, "put") : nullptr;
        xmpp_stanza_t* get = slot ? xmpp_stanza_get_child_by_name(slot, "get") : nullptr;
        const std::string putUrl = attr(put, "url");
        const std::string getUrl = attr(get, "url");
        // A reply that says OK but lacks either address is of no use. After this test `put` is
        // known to exist for the header loop below.
        if (code == GotyeStatusCodeOK && (putUrl.empty() || getUrl.empty())) code = GotyeStatusCodeServerError;
        if (code != GotyeStatusCodeOK) return done(code, message);
        // Only the headers the protocol allows a slot to ask for, each on one line.
        std::vector<std::string> headers;
        for (xmpp_stanza_t* h = xmpp_stanza_get_children(put); h; h = xmpp_stanza_get_next(h)) {
            const char* tag = xmpp_stanza_get_name(h);
            const std::string name = attr(h, "name");
            const std::string value = textOf(h);
            // A line break inside a value would let it add further header lines to the request.
            if (!tag || strcmp(tag, "header") != 0 || value.find_first_of("\r\n") != std::string::npos) continue;
            if (name == "Authorization" || name == "Cookie" || name == "Expires") headers.push_back(name + ": " + value);
        }
        _worker->run([this, message, file, putUrl, getUrl, headers, done]() -> std::function<void()> {
            std::string error;
            const bool ok = MediaWorker::httpPut(putUrl, file, "audio/amr", headers, error);
            if (!ok) LOG("voice upload failed: %s", error.c_str());
            return [message, getUrl, ok, done]() mutable {
                // The address for reading differs from the one for uploading, and it is the one
                // that receivers get.
                message.media.url = getUrl;
                done(ok ? GotyeStatusCodeOK : GotyeStatusCodeNetworkError, message);
            };
        });
    });
}

void GotyeAPI::downloadMediaInMessage(const GotyeMessage& message) {
    auto report = [this](GotyeStatusCode code, const GotyeMessage& m) {
        post([code, m](GotyeDelegate& d) { d.onDownloadMediaInMessage(code, m); });
    };
    if (message.type != GotyeMessageTypeAudio || message.media.url.empty())
        return report(GotyeStatusCodeInvalidArgument, message);
    _mediaDir = engine::FileUtils::getInstance()->getWritablePath() + "chat/";
    if (!engine::FileUtils::createDirectories(_mediaDir)) return report(GotyeStatusCodeMediaError, message);
    // One local file per URL, so a message heard again is not fetched again.
    const std::string base = _mediaDir + "voice" + std::to_string(std::hash<std::string>()(message.media.url));
    GotyeMessage m = message;
    m.media.path = base + ".amr";
    // The sound engine plays this decoded WAV file, and playMessage() takes its path from here.
    m.media.pathEx = base + ".wav";
    _worker->run([this, m, report]() mutable -> std::function<void()> {
        std::string error;
        GotyeStatusCode code = GotyeStatusCodeOK;
        // Runs on the worker. The decoded file is the sign that an earlier download was completed,
        // and then neither the network nor the decoder is needed.
        FILE* existing = fopen(m.media.pathEx.c_str(), "rb");
        if (existing) {
            fclose(existing);
        } else if (!MediaWorker::httpGet(m.media.url, m.media.path, error)) {
            LOG("voice download failed: %s", error.c_str());
            code = GotyeStatusCodeNetworkError;
        } else {
            unsigned duration = 0;
            if (!VoiceFile::decodeToWav(m.media.path, m.media.pathEx, duration)) code = GotyeStatusCodeMediaError;
            else if (duration) m.media.duration = duration;
        }
        return [m, code, report]() { report(code, m); };
    });
}

void GotyeAPI::playMessage(const GotyeMessage& message) {
    // One voice message plays at a time. If another was playing, its onPlayStop() is posted before
    // the new one starts.
    stopPlay();
    // The message must have been through downloadMediaInMessage(), which sets pathEx. Without it
    // nothing plays and no callback follows.
    if (message.type != GotyeMessageTypeAudio || message.media.pathEx.empty()) return;
    unsigned duration = message.media.duration;
    const unsigned voice = engine::SimpleAudioEngine::getInstance()->playEffect(message.media.pathEx.c_str());
    if (!voice) {
        LOG("can not play %s", message.media.pathEx.c_str());
        // Reported as a stop, so that an app which already shows the message as playing can reset
        // itself.
        post([](GotyeDelegate& d) { d.onPlayStop(); });
        return;
    }
    _playback.voice = voice;
    // mainLoop() compares this time with the clock and then posts onPlayStop(). With a duration of
    // 0 that happens on its next pass.
    _playback.ends = Clock::now() + std::chrono::milliseconds(duration);
}

void GotyeAPI::stopPlay() {
    // Nothing is playing, so no callback is posted. As the voice is also cleared when a sound ends
    // by itself, each playback gives a single onPlayStop().
    if (!_playback.voice) return;
    engine::SimpleAudioEngine::getInstance()->stopEffect(_playback.voice);
    _playback.voice = 0;
    post([](GotyeDelegate& d) { d.onPlayStop(); });
}

}  // namespace gotyeapi
