// What the IM SDK stand-in reports. Every callback has an empty default and is called only
// from inside GotyeAPI::mainLoop(), on the thread that calls it.
#pragma once

#include <vector>

#include "im/GotyeMessage.h"
#include "im/GotyeRoom.h"
#include "im/GotyeStatusCode.h"
#include "im/GotyeUser.h"

namespace gotyeapi {

class GotyeDelegate {
public:
    virtual ~GotyeDelegate() = default;

    virtual void onLogin(GotyeStatusCode code, const GotyeUser& user) {}
    virtual void onLogout(GotyeStatusCode code) {}  // the session ended (asked or not)
    virtual void onGetProfile(GotyeStatusCode code, const GotyeUser& user) {}
    virtual void onModifyUserInfo(GotyeStatusCode code, const GotyeUser& user) {}
    virtual void onGetUserInfo(GotyeStatusCode code, const GotyeUser& user) {}
    virtual void onEnterRoom(GotyeStatusCode code, const GotyeRoom& room) {}
    virtual void onLeaveRoom(GotyeStatusCode code, const GotyeRoom& room) {}
    virtual void onSendMessage(GotyeStatusCode code, const GotyeMessage& message) {}
    // `downloadMediaIfNeed` is the SDK's own flag; it starts false and is not acted on.
    virtual void onReceiveMessage(const GotyeMessage& message, bool* downloadMediaIfNeed) {}
    virtual void onStartTalk(GotyeStatusCode code, const GotyeChatTarget& target, bool isRealTime) {}
    // Setting `*isVoiceReal` to true tells the SDK that the caller sends the message itself.
    virtual void onStopTalk(GotyeStatusCode code, bool isRealTime, GotyeMessage& message, bool* isVoiceReal) {}
    virtual void onDownloadMediaInMessage(GotyeStatusCode code, const GotyeMessage& message) {}
    virtual void onPlayStop() {}
    virtual void onAddBlocked(GotyeStatusCode code, const GotyeUser& user) {}
    virtual void onRemoveBlocked(GotyeStatusCode code, const GotyeUser& user) {}
    virtual void onGetBlockedList(GotyeStatusCode code, const std::vector<GotyeUser>& users) {}
    virtual void onGetMessageList(GotyeStatusCode code, int count, bool more) {}
};

}  // namespace gotyeapi
