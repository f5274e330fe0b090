// The IM SDK stand-in's session: the one place that knows the server endpoints and the
// connection's state. It logs in (through the first endpoint that answers) and out,
// re-establishes a lost session through the next endpoint with backoff, steps libstrophe,
// tracks the IQ requests the other parts make (each answered or timed out), offers every
// other stanza to the parts, and tells them when a session starts and ends.
// Owned by GotyeAPI. Main thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "im/Delivery.h"
#include "im/GotyeConfig.h"
#include "im/GotyeUser.h"
#include "im/SessionPart.h"

struct _xmpp_conn_t;

namespace gotyeapi {

class Session {
public:
    using Answer = std::function<void(Stanza* reply, GotyeStatusCode code)>;
    // The limit on how long an answer from the server (or a login, over all endpoints) may take.
    static constexpr std::chrono::seconds kAnswerTimeout{10};
    // A lost session is tried again after a wait that doubles from the first to this.
    static constexpr std::chrono::milliseconds kFirstRetry{250};
    static constexpr std::chrono::seconds kLongestRetry{30};
    // How long one pump may spend reading what the connection holds: the rest waits for
    // the next frame, so a flood never makes a long frame.
    static constexpr std::chrono::microseconds kDrainBudget{4000};

    explicit Session(Delivery& delivery);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void configure(const GotyeConfig& config);
    const GotyeConfig& config() const { return _config; }
    // Parts are offered stanzas in the order they were added.
    void addPart(SessionPart& part) { _parts.push_back(&part); }

    // A null password uses the one the app gave for that name; there is none for others.
    void login(const std::string& name, const char* password);
    void logout();
    bool online() const { return _online; }
    // The player of the current (or last) session; its info is the profile's.
    GotyeUser& user() { return _user; }
    const std::string& nick() const { return _user.name; }

    // Reads and handles whatever the connection holds (within kDrainBudget) without
    // waiting, releases ended connections, times out the login and requests.
    void pump();

    _xmpp_ctx_t* ctx() const { return _ctx; }
    void send(Stanza* stanza);             // borrows; nothing when offline
    // Takes the stanza; offline answers at once. Only its addressee can answer it: an iq
    // with no `to` (to the account itself) from no one or the account, any other from its `to`.
    void sendIq(Stanza* iq, Answer answer);
    // Ids of this session's stanzas: a prefix drawn anew per session and a count, so that no
    // one who has not seen one of them can guess the next.
    std::string nextId(const char* prefix) { return prefix + _idSalt + std::to_string(++_serial); }

    std::string userJid(const std::string& name) const { return name + "@" + _config.domain; }
    std::string roomJid(uint32_t room) const { return std::to_string(room) + "@" + conferenceService(); }
    std::string conferenceService() const;
    std::string uploadService() const;
    const std::string& domain() const { return _config.domain; }

private:
    using Clock = std::chrono::steady_clock;
    struct PendingIq {
        Answer answer;
        Clock::time_point deadline;
        std::string to;  // the request's addressee, the only one whose answer counts
    };

    static void onConnectionEvent(_xmpp_conn_t* conn, int event, int error, void* self);
    static int onStanza(_xmpp_conn_t* conn, Stanza* stanza, void* self);
    void handleConnected();
    void handleDisconnected(int error);
    void handleStanza(Stanza* stanza);
    // Whether `from` may answer a request sent to `to`.
    bool answersFor(const std::string& to, const std::string& from) const;
    bool socketReadable() const;
    // Opens a connection to the current endpoint.
    void connect();
    // The current endpoint's attempt failed: the next one is tried, or the round fails.
    void attemptFailed(GotyeStatusCode code);
    void roundFailed(GotyeStatusCode code);
    void startConnectAt(Clock::time_point when);
    Clock::duration retryDelay(unsigned failedRounds);
    void expireLogin();
    void refuse(Stanza* iq);
    // Ends the session: pending requests and the parts' waits fail (OK for a logout).
    // `resumable`: it was lost and is to be re-established.
    void end(GotyeStatusCode why, bool resumable = false);
    void releaseConnection();
    void expireRequests();

    Delivery& _delivery;
    std::vector<SessionPart*> _parts;
    GotyeConfig _config;
    bool _configured = false;

    _xmpp_ctx_t* _ctx = nullptr;
    _xmpp_conn_t* _conn = nullptr;
    std::vector<_xmpp_conn_t*> _retired;  // ended sessions, released once disconnected
    bool _online = false;
    bool _loggingIn = false;   // a login asked for, not yet reported
    bool _resuming = false;    // a lost session being re-established
    bool _attempting = false;  // a connection opening, its session not yet started
    // The attempt's socket connected: a session that then ends unopened was refused by the
    // server, where one that never connected could not reach it.
    bool _socketUp = false;
    Clock::time_point _attemptDeadline;
    size_t _endpoint = 0;       // of the attempt, or of the session
    size_t _attemptsLeft = 0;   // endpoints this round may still try
    unsigned _failedRounds = 0; // of the resumption
    bool _connectPending = false;
    Clock::time_point _connectAt;
    std::string _secret;        // the session's password, for resuming it
    unsigned _random = 0;
    unsigned _stanzasSeen = 0;
    bool _releaseConn = false;
    GotyeUser _user;

    std::map<std::string, PendingIq> _iqs;
    std::string _idSalt;  // the ids' prefix of this session
    unsigned _serial = 0;
};

}  // namespace gotyeapi
