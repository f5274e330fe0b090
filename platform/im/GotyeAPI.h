// The IM SDK stand-in: chat sessions, rooms, messages, voice, history and the block list,
// spoken as XMPP (libstrophe) to any XMPP server; the README gives the mapping. A facade
// over its parts (session, rooms, archive, contacts, media), each with one job. The game
// uses the one instance of getInstance(); a test may make another as a second player.
// Main thread only: every request is made there and every result is delivered from inside
// mainLoop(), which steps the connection without blocking. Media work runs on a worker.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "im/Archive.h"
#include "im/Contacts.h"
#include "im/Delivery.h"
#include "im/GotyeConfig.h"
#include "im/GotyeDelegate.h"
#include "im/Media.h"
#include "im/MessageStore.h"
#include "im/Rooms.h"
#include "im/Session.h"

namespace gotyeapi {

class GotyeAPI {
public:
    static GotyeAPI* getInstance();
    GotyeAPI();
    ~GotyeAPI();
    GotyeAPI(const GotyeAPI&) = delete;
    GotyeAPI& operator=(const GotyeAPI&) = delete;

    // Set by the app's Java part before scripts log in.
    void init(const GotyeConfig& config) { _session.configure(config); }
    const GotyeConfig& config() const { return _session.config(); }
    void setJVM(void* vm);

    void addListener(GotyeDelegate& delegate) { _delivery.addListener(delegate); }
    void removeListener(GotyeDelegate& delegate) { _delivery.removeListener(delegate); }

    // Steps the connection, the worker's results and the timers; delivers every callback.
    void mainLoop();

    // A null password uses the one the app gave for that name; there is none for others.
    void login(const std::string& name, const char* password) { _session.login(name, password); }
    void logout() { _session.logout(); }
    int isOnline() const { return _session.online() ? 1 : 0; }  // 1 when logged in and connected
    GotyeUser getLoginUser() { return _session.user(); }
    void reqModifyUserInfo(const GotyeUser& user, const char* iconPath) { _contacts.reqModifyUserInfo(user); }
    void reqUserInfo(const GotyeUser& user) { _contacts.reqUserInfo(user); }

    void enterRoom(const GotyeRoom& room) { _rooms.enterRoom(room); }
    void leaveRoom(const GotyeRoom& room) { _rooms.leaveRoom(room); }
    bool isInRoom(const GotyeRoom& room) const { return _rooms.isInRoom(room); }

    void sendMessage(const GotyeMessage& message) { _rooms.sendMessage(message); }

    void startTalk(const GotyeChatTarget& target, GotyeWhineMode mode, bool realTime, unsigned maxDurationMs) {
        _media.startTalk(target, maxDurationMs, realTime);
    }
    void stopTalk() { _media.stopTalk(); }
    int getTalkingPower() const { return _media.talkingPower(); }
    void downloadMediaInMessage(const GotyeMessage& message) { _media.downloadMediaInMessage(message); }
    void playMessage(const GotyeMessage& message) { _media.playMessage(message); }
    void stopPlay() { _media.stopPlay(); }

    void setMessageRequestIncrement(int increment) { _archive.setIncrement(increment); }
    void activeSession(const GotyeChatTarget& target) { _activeSession = MessageStore::keyOf(target); }
    // true: fetches the next older page of the target's archive (onGetMessageList);
    // false: the locally held list, oldest first. The list stays valid until mainLoop().
    const MessageStore::List& getMessageList(const GotyeChatTarget& target, bool more);

    void reqAddBlocked(const GotyeUser& user) { _contacts.reqAddBlocked(user); }
    void reqRemoveBlocked(const GotyeUser& user) { _contacts.reqRemoveBlocked(user); }
    void reqBlockedList() { _contacts.reqBlockedList(); }

    // The limit on how long an answer from the server may take.
    static constexpr std::chrono::seconds kAnswerTimeout = Session::kAnswerTimeout;

private:
    // Declared in the order they depend on one another; the media (and its worker) end first.
    Delivery _delivery;
    Session _session;
    MessageStore _store;
    Contacts _contacts;
    Rooms _rooms;
    Archive _archive;
    Media _media;
    std::string _activeSession;
};

}  // namespace gotyeapi
