// One chat player for the chat tests: its own GotyeAPI session with a delegate that
// records every callback as a line ("login 0 alice", "receive 0 text hi ..."). Test thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "im/GotyeAPI.h"

namespace chat_test {

class ChatPlayer : public gotyeapi::GotyeDelegate {
public:
    explicit ChatPlayer(gotyeapi::GotyeAPI& api) : api(api) { api.addListener(*this); }
    ~ChatPlayer() override { api.removeListener(*this); }

    gotyeapi::GotyeAPI& api;
    std::vector<std::string> events;
    std::vector<gotyeapi::GotyeMessage> received, sent;
    gotyeapi::GotyeMessage lastDownloaded;

    bool has(const std::string& prefix) const;
    void clear() { events.clear(); received.clear(); sent.clear(); }

    void onLogin(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeUser& user) override;
    void onLogout(gotyeapi::GotyeStatusCode code) override;
    void onGetProfile(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeUser& user) override;
    void onGetUserInfo(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeUser& user) override;
    void onModifyUserInfo(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeUser& user) override;
    void onEnterRoom(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeRoom& room) override;
    void onLeaveRoom(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeRoom& room) override;
    void onSendMessage(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeMessage& message) override;
    void onReceiveMessage(const gotyeapi::GotyeMessage& message, bool* download) override;
    void onStartTalk(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeChatTarget& target, bool realTime) override;
    void onStopTalk(gotyeapi::GotyeStatusCode code, bool realTime, gotyeapi::GotyeMessage& message,
                    bool* isVoiceReal) override;
    void onDownloadMediaInMessage(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeMessage& message) override;
    void onPlayStop() override;
    void onAddBlocked(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeUser& user) override;
    void onRemoveBlocked(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeUser& user) override;
    void onGetBlockedList(gotyeapi::GotyeStatusCode code, const std::vector<gotyeapi::GotyeUser>& users) override;
    void onGetMessageList(gotyeapi::GotyeStatusCode code, int count, bool more) override;
};

// Steps every API's mainLoop (and the engine's frame) until `done` or `seconds` pass.
bool pumpUntil(const std::vector<gotyeapi::GotyeAPI*>& apis, const std::function<bool()>& done,
               double seconds = 10.0);

}  // namespace chat_test
