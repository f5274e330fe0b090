// The IM SDK stand-in: chat sessions, rooms, messages, voice, history and the block list,
// spoken as XMPP (libstrophe) to any XMPP server; the README gives the mapping. The game
// uses the one instance of getInstance(); a test may make another as a second player.
// Main thread only: every request is made there and every result is delivered from inside
// mainLoop(), which steps the connection without blocking. Media work runs on a worker.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "im/GotyeConfig.h"
#include "im/GotyeDelegate.h"

struct _xmpp_ctx_t;
struct _xmpp_conn_t;
struct _xmpp_stanza_t;

namespace gotyeapi {

class MediaWorker;
class VoiceCapture;

class GotyeAPI {
public:
    static GotyeAPI* getInstance();
    GotyeAPI();
    ~GotyeAPI();
    GotyeAPI(const GotyeAPI&) = delete;
    GotyeAPI& operator=(const GotyeAPI&) = delete;

    // Set by the app's Java part before scripts log in.
    void init(const GotyeConfig& config);
    const GotyeConfig& config() const { return _config; }
    void setJVM(void* vm);

    void addListener(GotyeDelegate& delegate);
    void removeListener(GotyeDelegate& delegate);

    // Steps the connection, the worker's results and the timers; delivers every callback.
    void mainLoop();

    // A null password uses the one the app gave for that name; there is none for others.
    void login(const std::string& name, const char* password);
    void logout();
    int isOnline() const;  // 1 when logged in and connected
    GotyeUser getLoginUser() const { return _loginUser; }
    void reqModifyUserInfo(const GotyeUser& user, const char* iconPath);
    void reqUserInfo(const GotyeUser& user);

    void enterRoom(const GotyeRoom& room);
    void leaveRoom(const GotyeRoom& room);
    bool isInRoom(const GotyeRoom& room) const;

    void sendMessage(const GotyeMessage& message);

    void startTalk(const GotyeChatTarget& target, GotyeWhineMode mode, bool realTime, unsigned maxDurationMs);
    void stopTalk();
    int getTalkingPower() const;
    void downloadMediaInMessage(const GotyeMessage& message);
    void playMessage(const GotyeMessage& message);
    void stopPlay();

    void setMessageRequestIncrement(int increment);
    void activeSession(const GotyeChatTarget& target);
    // true: fetches the next older page of the target's archive (onGetMessageList);
    // false: the locally held list, oldest first. The list stays valid until mainLoop().
    const std::vector<GotyeMessage>& getMessageList(const GotyeChatTarget& target, bool more);

    void reqAddBlocked(const GotyeUser& user);
    void reqRemoveBlocked(const GotyeUser& user);
    void reqBlockedList();

    // The limit on how long an answer from the server may take.
    static constexpr std::chrono::seconds kAnswerTimeout{10};

private:
    using Clock = std::chrono::steady_clock;
    using Stanza = _xmpp_stanza_t;
    using Answer = std::function<void(Stanza* reply, GotyeStatusCode code)>;

    struct PendingIq {
        Answer answer;
        Clock::time_point deadline;
    };
    struct RoomState {
        bool joined = false;
        bool entering = false;
        bool leaving = false;
    };
    struct History {
        std::vector<GotyeMessage> messages;  // oldest first
        std::set<std::string> archiveIds;
        std::string oldest;                  // first archive id of the oldest page fetched
        std::vector<GotyeMessage> pending;   // the page being fetched
        bool complete = false;
        bool fetching = false;
    };
    // A queued result: `each` runs for every listener, then `once` runs once.
    struct Call {
        std::function<void(GotyeDelegate&)> each;
        std::function<void()> once;
    };
    struct PendingSend {
        GotyeMessage message;
        Clock::time_point deadline;
    };
    struct Talk;
    struct Playback {
        unsigned voice = 0;
        Clock::time_point ends;
    };

    // Queues a callback for the end of this mainLoop() (or the next one).
    void post(std::function<void(GotyeDelegate&)> each, std::function<void()> once = nullptr);
    void deliver();
    void releaseConnection();
    void goOffline(GotyeStatusCode why);

    std::string userJid(const std::string& name) const;
    std::string roomJid(uint32_t room) const;
    std::string conferenceService() const;
    std::string uploadService() const;
    std::string historyKey(const GotyeChatTarget& target) const;

    void sendIq(Stanza* iq, Answer answer);  // takes the stanza
    void expireRequests();

    static void onConnectionEvent(_xmpp_conn_t* conn, int event, int error, void* self);
    static int onStanza(_xmpp_conn_t* conn, Stanza* stanza, void* self);
    void handleConnected();
    void handleDisconnected(int error);
    void handleIq(Stanza* iq);
    void handlePresence(Stanza* presence);
    void handleMessage(Stanza* message);
    void handleArchived(Stanza* result);
    bool readPayload(Stanza* stanza, GotyeMessage& message) const;
    Stanza* buildMessage(const GotyeMessage& message, const std::string& id);
    void remember(const std::string& key, const GotyeMessage& message);

    void fetchBlockList(bool report);
    void changeBlock(const GotyeUser& user, bool add);
    void fetchProfile();

    void finishTalk();
    void uploadVoice(GotyeMessage message, const std::string& file);
    void stepTalk();

    GotyeConfig _config;
    bool _configured = false;
    std::vector<GotyeDelegate*> _listeners;
    std::deque<Call> _calls;
    bool _delivering = false;

    _xmpp_ctx_t* _ctx = nullptr;
    _xmpp_conn_t* _conn = nullptr;
    std::vector<_xmpp_conn_t*> _retired;  // ended sessions, released once disconnected
    bool _online = false;
    bool _loggingIn = false;
    bool _releaseConn = false;
    GotyeUser _loginUser;
    std::string _nick;

    std::map<std::string, PendingIq> _iqs;
    std::map<uint32_t, RoomState> _rooms;
    std::map<std::string, History> _history;
    std::map<std::string, PendingSend> _sends;  // groupchat sends waiting for their echo
    std::set<std::string> _blocked;             // chat names
    std::string _fetchingKey;
    int _increment = 20;
    std::string _activeSession;
    unsigned _serial = 0;

    std::unique_ptr<MediaWorker> _worker;
    std::unique_ptr<VoiceCapture> _capture;
    std::unique_ptr<Talk> _talk;
    Playback _playback;
    std::string _mediaDir;
};

}  // namespace gotyeapi
