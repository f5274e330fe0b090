// The recording player.
#include "support/ChatPlayer.h"

#include <chrono>
#include <thread>

#include "engine/base/Director.h"

using namespace gotyeapi;

namespace chat_test {

namespace {
std::string n(int v) { return std::to_string(v); }
}  // namespace

bool ChatPlayer::has(const std::string& prefix) const {
    for (const auto& e : events)
        if (e.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

void ChatPlayer::onLogin(GotyeStatusCode code, const GotyeUser& user) { events.push_back("login " + n(code) + " " + user.name); }
void ChatPlayer::onLogout(GotyeStatusCode code) { events.push_back("logout " + n(code)); }
void ChatPlayer::onGetProfile(GotyeStatusCode code, const GotyeUser& user) {
    events.push_back("profile " + n(code) + " " + user.info);
}
void ChatPlayer::onGetUserInfo(GotyeStatusCode code, const GotyeUser& user) {
    events.push_back("userinfo " + n(code) + " " + user.name + " " + user.info);
}
void ChatPlayer::onModifyUserInfo(GotyeStatusCode code, const GotyeUser& user) {
    events.push_back("modify " + n(code) + " " + user.info);
}
void ChatPlayer::onEnterRoom(GotyeStatusCode code, const GotyeRoom& room) {
    events.push_back("enter " + n(code) + " " + n(static_cast<int>(room.id)));
}
void ChatPlayer::onLeaveRoom(GotyeStatusCode code, const GotyeRoom& room) {
    events.push_back("leave " + n(code) + " " + n(static_cast<int>(room.id)));
}
void ChatPlayer::onSendMessage(GotyeStatusCode code, const GotyeMessage& m) {
    events.push_back("send " + n(code) + " " + m.text);
    sent.push_back(m);
}
void ChatPlayer::onReceiveMessage(const GotyeMessage& m, bool*) {
    events.push_back("receive " + m.sender.name + " " + m.text);
    received.push_back(m);
}
void ChatPlayer::onStartTalk(GotyeStatusCode code, const GotyeChatTarget&, bool) { events.push_back("start " + n(code)); }
void ChatPlayer::onStopTalk(GotyeStatusCode code, bool, GotyeMessage& m, bool*) {
    events.push_back("stop " + n(code) + " " + m.media.url);
}
void ChatPlayer::onDownloadMediaInMessage(GotyeStatusCode code, const GotyeMessage& m) {
    events.push_back("download " + n(code));
    lastDownloaded = m;
}
void ChatPlayer::onPlayStop() { events.push_back("playstop"); }
void ChatPlayer::onAddBlocked(GotyeStatusCode code, const GotyeUser& u) { events.push_back("block " + n(code) + " " + u.name); }
void ChatPlayer::onRemoveBlocked(GotyeStatusCode code, const GotyeUser& u) {
    events.push_back("unblock " + n(code) + " " + u.name);
}
void ChatPlayer::onGetBlockedList(GotyeStatusCode code, const std::vector<GotyeUser>& users) {
    std::string names;
    for (const auto& u : users) names += " " + u.name;
    events.push_back("blocklist " + n(code) + names);
}
void ChatPlayer::onGetMessageList(GotyeStatusCode code, int count, bool) {
    events.push_back("history " + n(code) + " " + n(count));
}

bool pumpUntil(const std::vector<GotyeAPI*>& apis, const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        for (GotyeAPI* api : apis) api->mainLoop();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (GotyeAPI* api : apis) api->mainLoop();
    return done();
}

}  // namespace chat_test
