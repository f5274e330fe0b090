// The recording player.
#include "Player.h"

#include <chrono>
#include <thread>

#include "engine/base/Director.h"

using namespace gotyeapi;

namespace chat_test {

namespace {
// Turns each SDK callback into one text line appended to `events` in arrival order; where there is
// a status code, it follows the first word as a decimal number. A test starts an operation, steps
// the sessions with pumpUntil or a loop of its own, and then looks for the expected line with
// has(). Sent, received and downloaded messages are also kept whole, for checks on fields the
// lines leave out.
std::string n(int v) { return std::to_string(v); }
}  // namespace

// Compares only the start of each line, so "login 0" finds "login 0 alice", but "enter 0 100"
// would find "enter 0 1001" too. Lines are not consumed: an old one keeps matching until clear().
// A line shorter than the prefix is simply unequal, and an empty prefix matches the first line
// there is.
bool Player::has(const std::string& prefix) const {
    for (const auto& e : events)
        if (e.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

void Player::onLogin(GotyeStatusCode code, const GotyeUser& user) { events.push_back("login " + n(code) + " " + user.name); }
void Player::onLogout(GotyeStatusCode code) { events.push_back("logout " + n(code)); }
void Player::onGetProfile(GotyeStatusCode code, const GotyeUser& user) {
    events.push_back("profile " + n(code) + " " + user.info);
}
void Player::onModifyUserInfo(GotyeStatusCode code, const GotyeUser& user) {
    events.push_back("modify " + n(code) + " " + user.info);
}
void Player::onEnterRoom(GotyeStatusCode code, const GotyeRoom& room) {
    events.push_back("enter " + n(code) + " " + n(static_cast<int>(room.id)));
}
void Player::onLeaveRoom(GotyeStatusCode code, const GotyeRoom& room) {
    events.push_back("leave " + n(code) + " " + n(static_cast<int>(room.id)));
}
// A failed send is stored as well, so growth of `sent` means that a send finished, not that it
// succeeded; the code is in the line.
void Player::onSendMessage(GotyeStatusCode code, const GotyeMessage& m) {
    events.push_back("send " + n(code) + " " + m.text);
    sent.push_back(m);
}
// The download flag is left as the SDK set it.
void Player::onReceiveMessage(const GotyeMessage& m, bool*) {
    events.push_back("receive " + m.sender.name + " " + m.text);
    received.push_back(m);
}
void Player::onStartTalk(GotyeStatusCode code, const GotyeChatTarget&, bool) { events.push_back("start " + n(code)); }
void Player::onStopTalk(GotyeStatusCode code, bool, GotyeMessage& m, bool*) {
    events.push_back("stop " + n(code) + " " + m.media.url);
}
// Overwritten whatever the code says, so check the "download 0" line before using the message.
void Player::onDownloadMediaInMessage(GotyeStatusCode code, const GotyeMessage& m) {
    events.push_back("download " + n(code));
    lastDownloaded = m;
}
void Player::onPlayStop() { events.push_back("playstop"); }
void Player::onAddBlocked(GotyeStatusCode code, const GotyeUser& u) { events.push_back("block " + n(code) + " " + u.name); }
void Player::onRemoveBlocked(GotyeStatusCode code, const GotyeUser& u) {
    events.push_back("unblock " + n(code) + " " + u.name);
}
// Each name brings its own leading space: alice and bob with code 0 give "blocklist 0 alice bob",
// and an empty list gives "blocklist 0".
void Player::onGetBlockedList(GotyeStatusCode code, const std::vector<GotyeUser>& users) {
    std::string names;
    for (const auto& u : users) names += " " + u.name;
    events.push_back("blocklist " + n(code) + names);
}
void Player::onGetMessageList(GotyeStatusCode code, int count, bool) {
    events.push_back("history " + n(code) + " " + n(count));
}

// Every session gets a step before `done` is asked, so one pass can carry an exchange between
// them. The steady clock keeps the limit independent of changes to the system time.
bool pumpUntil(const std::vector<GotyeAPI*>& apis, const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        for (GotyeAPI* api : apis) api->mainLoop();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One more round after the deadline: even with `seconds` at 0 each session is stepped once and
    // `done` is asked once.
    for (GotyeAPI* api : apis) api->mainLoop();
    return done();
}

}  // namespace chat_test
