// The chat facade. Every handler is called directly from the SDK callback, inside the
// SDK's pump on the main thread.
#include "chat/ChatGotye.h"

#include <cstring>

#include "app/GameLog.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/jni/JniHelper.h"
#include "im/GotyeAPI.h"

using namespace gotyeapi;

namespace {
// Puts the Gotye chat SDK behind one object that scripts can call and listen to. getInstance
// registers it as the SDK's listener and schedules mainloop, whose pump delivers the results of
// earlier requests to the on... methods, and these pass them to the script handlers that are set.
// Between a request and its result the object keeps the current room ids, the extra text of a
// recording, the voice messages by index and the state of a history read. That state is 0 when
// idle, 1 for the world room and 2 for the guild room.
const char* const kPumpKey = "ChatGotye::mainloop";
GotyeAPI* sdk() { return GotyeAPI::getInstance(); }
}  // namespace

// The first call sets everything up: the SDK gets the Java VM before the listener is added and the
// pump scheduled. The lambda captures nothing, as `instance` is static and already assigned.
ChatGotye* ChatGotye::getInstance() {
    static ChatGotye* instance = nullptr;
    if (!instance) {
        instance = new ChatGotye();  // the process's one facade, never released
        sdk()->setJVM(engine::JniHelper::getJavaVM());
        sdk()->addListener(*instance);
        engine::Director::getInstance()->getScheduler()->schedule(
            [](float dt) { instance->mainloop(dt); }, instance, kPumpKey, 0.0f, false);
    }
    return instance;
}

ChatGotye::~ChatGotye() { sdk()->removeListener(*this); }

void ChatGotye::mainloop(float) { sdk()->mainLoop(); }

void ChatGotye::login(const char* name) { sdk()->login(name ? name : "", nullptr); }
void ChatGotye::logout() { sdk()->logout(); }

// Starts from a copy of the logged-in user, so the request carries the other fields as they are
// and changes only info.
void ChatGotye::setUserInfo(const char* info) {
    GotyeUser user = sdk()->getLoginUser();
    user.info = info ? info : "";
    sdk()->reqModifyUserInfo(user, nullptr);
}

void ChatGotye::enterWorldRoom(int id) {
    // Stored even when the room is already entered, because world messages and readWorldRecord
    // take their room from here.
    worldRoomId = static_cast<uint32_t>(id);
    GotyeRoom room(worldRoomId);
    if (!sdk()->isInRoom(room)) sdk()->enterRoom(room);
}

// When the user is in the room already, no enter request is made and so no onEnterRoom would
// follow. The listener is then called before this method returns, with code 0 and the room id in
// the form onEnterRoom uses.
void ChatGotye::enterGuildRoom(int id) {
    guildRoomId = static_cast<uint32_t>(id);
    GotyeRoom room(guildRoomId);
    if (!sdk()->isInRoom(room))
        sdk()->enterRoom(room);
    else if (enterRoomListener)
        enterRoomListener.call({0, static_cast<int>(guildRoomId)});
}

void ChatGotye::leaveRoom(int id) { sdk()->leaveRoom(GotyeRoom(static_cast<uint32_t>(id))); }
bool ChatGotye::getIsOnline() { return sdk()->isOnline() == 1; }
// The sign is tested before the cast, since -1 would otherwise become room 4294967295.
bool ChatGotye::getIsInRoom(int id) { return id > 0 && sdk()->isInRoom(GotyeRoom(static_cast<uint32_t>(id))); }

// --- messages ------------------------------------------------------------------------------

void ChatGotye::sendText(const GotyeChatTarget& target, const char* text, const char* extra) {
    GotyeMessage message = GotyeMessage::createTextMessage(target, text ? text : "");
    // The bytes go without a closing zero, which handMessage supplies on the receiving side. A
    // null extra attaches nothing.
    if (extra) message.putExtraData(extra, static_cast<unsigned>(strlen(extra)));
    sdk()->sendMessage(message);
}

void ChatGotye::sendTextMessageToWorld(const char* text, const char* extra) {
    sendText(GotyeRoom(worldRoomId), text, extra);
}
void ChatGotye::sendTextMessageToGuild(const char* text, const char* extra, int roomId) {
    sendText(GotyeRoom(static_cast<uint32_t>(roomId)), text, extra);
}
void ChatGotye::sendTextMessageToPrivate(const char* text, const char* extra, const char* userName) {
    sendText(GotyeUser(userName ? userName : ""), text, extra);
}

// The recorded message exists only once onStopTalk is called, so the extra text waits in
// pendingExtra. There is one slot: a new start replaces the text, and a null extra empties it.
void ChatGotye::startAudio(const GotyeChatTarget& target, const char* extra) {
    pendingExtra = extra ? extra : "";
    sdk()->startTalk(target, GotyeWhineModeDefault, false, 20000);
}

void ChatGotye::startAudioMessageToWorld(const char* extra) { startAudio(GotyeRoom(worldRoomId), extra); }
void ChatGotye::startAudioMessageToGuild(const char* extra, int roomId) {
    startAudio(GotyeRoom(static_cast<uint32_t>(roomId)), extra);
}
void ChatGotye::startAudioMessageToPrivate(const char* extra, const char* userName) {
    startAudio(GotyeUser(userName ? userName : ""), extra);
}

void ChatGotye::stopTalk() { sdk()->stopTalk(); }
int ChatGotye::getTalkPower() { return sdk()->getTalkingPower(); }

// Stops what is playing even when the index is unknown. It only requests the download; playback
// starts in onDownloadMediaInMessage. The SDK gets a copy, so the stored message can be played
// again.
void ChatGotye::playAudio(int index) {
    sdk()->stopPlay();
    __log("------------------------------------------------playAudio, %d", index);
    auto it = audioMsgs.find(index);
    if (it == audioMsgs.end()) return;
    __log("------------------------------------------------downloadMediaInMessage");
    GotyeMessage copy = it->second;
    sdk()->downloadMediaInMessage(copy);
}

// handMessage stores each voice message it passes on, and this takes one out again. An unknown
// index does nothing.
void ChatGotye::deleteAudioMsg(int index) { audioMsgs.erase(index); }

// Flattens a message into plain values for a script: seven, or eight with the status code in
// front. Sent, received and replayed messages all come through here.
void ChatGotye::handMessage(const engine::ScriptHandler& handler, const GotyeMessage& message, bool withCode,
                            int code) {
    char extra[1024];
    memset(extra, 0, sizeof extra);
    if (message.hasExtraData()) {
        // One byte stays free for the closing zero left by memset: 300 bytes are copied whole,
        // while 1500 are cut to 1023.
        const size_t n = std::min<size_t>(message.getExtraDataLen(), sizeof extra - 1);
        memcpy(extra, message.getExtraData(), n);
    }
    // Stays -1 for anything but a voice message, telling the script there is nothing to play.
    int index = -1;
    int voice = 0;
    if (message.type == GotyeMessageTypeAudio) {
        // The counter only goes up, so a deleted index is not given out again. A voice message
        // delivered a second time, as by a history read, gets a second index.
        index = ++audioMsgCount;
        audioMsgs[index] = message;
        voice = static_cast<int>(message.media.duration);
    }
    const int type = static_cast<int>(message.type);
    const int second = static_cast<int>(message.date);
    const char* sender = message.sender.name.c_str();
    if (withCode)
        handler.call({code, type, message.text, second, sender, extra, index, voice});
    else
        handler.call({type, message.text, second, sender, extra, index, voice});
}

// --- history -------------------------------------------------------------------------------

void ChatGotye::requestHistory(uint32_t roomId) {
    GotyeRoom room(roomId);
    sdk()->setMessageRequestIncrement(20);
    sdk()->activeSession(room);
    sdk()->getMessageList(room, true);
}

void ChatGotye::readWorldRecord() {
    // One read at a time: a second one would change recordState and put the first one's messages
    // under the wrong room.
    if (worldRoomId == 0 || recordState != 0) return;
    recordState = 1;
    requestHistory(worldRoomId);
}

void ChatGotye::readGuildRecord(int gate) {
    // `gate` only has to be positive. The room that is read is the one enterGuildRoom stored.
    if (gate <= 0 || recordState != 0) return;
    recordState = 2;
    requestHistory(guildRoomId);
}

void ChatGotye::onGetMessageList(GotyeStatusCode code, int, bool more) {
    if (code != GotyeStatusCodeOK) {
        // The read is over: a later readWorldRecord or readGuildRecord starts afresh.
        recordState = 0;
        return;
    }
    const int state = recordState;
    // A list that arrives while no read is under way is ignored.
    if (state != 1 && state != 2) return;
    // Called before the replay, with 1 or 2 for the room, so the script can empty that log before
    // the messages come in. recordState is still set, so a read started from this handler or from
    // the replay returns at once.
    if (clearMsgsListener) clearMsgsListener.call({state});
    // A copy: the handlers may make the SDK change its list.
    const auto& held = sdk()->getMessageList(GotyeRoom(state == 1 ? worldRoomId : guildRoomId), false);
    const std::vector<GotyeMessage> list(held.begin(), held.end());
    for (const GotyeMessage& message : list) {
        bool flag = more;
        // Replayed messages take the path of live ones, so the script's receive handler sees no
        // difference.
        onReceiveMessage(message, &flag);
    }
    // Must come before the guild read, which returns at once unless the state is 0. With both
    // rooms known, a world read goes 1, 0, 2 and, when the guild list arrives, 0 again; state 2
    // starts nothing further.
    recordState = 0;
    if (state == 1 && guildRoomId != 0) readGuildRecord(static_cast<int>(guildRoomId));
}

// --- block list ------------------------------------------------------------------------------

void ChatGotye::addBlock(const char* userName) { sdk()->reqAddBlocked(GotyeUser(userName ? userName : "")); }
void ChatGotye::removeBlock(const char* userName) { sdk()->reqRemoveBlocked(GotyeUser(userName ? userName : "")); }
void ChatGotye::updateBlock() { sdk()->reqBlockedList(); }

// --- SDK callbacks ---------------------------------------------------------------------------

void ChatGotye::onLogin(GotyeStatusCode code, const GotyeUser&) {
    if (loginListener) loginListener.call({static_cast<int>(code)});
}
void ChatGotye::onGetProfile(GotyeStatusCode code, const GotyeUser&) {
    if (getProfileListener) getProfileListener.call({static_cast<int>(code)});
}
void ChatGotye::onModifyUserInfo(GotyeStatusCode code, const GotyeUser&) {
    if (modifyUserInfoListener) modifyUserInfoListener.call({static_cast<int>(code)});
}
void ChatGotye::onEnterRoom(GotyeStatusCode code, const GotyeRoom& room) {
    // The id passes through uint32_t so that it matches the int enterGuildRoom reports for the
    // same room.
    if (enterRoomListener) enterRoomListener.call({static_cast<int>(code), static_cast<int>(static_cast<uint32_t>(room.id))});
}
void ChatGotye::onLeaveRoom(GotyeStatusCode code, const GotyeRoom& room) {
    if (leaveRoomListener) leaveRoomListener.call({static_cast<int>(code), static_cast<int>(static_cast<uint32_t>(room.id))});
}
void ChatGotye::onSendMessage(GotyeStatusCode code, const GotyeMessage& message) {
    // The script gets its own message back along with the result, failed sends included. A voice
    // message is given an index here too, so the sender can play it.
    if (sendMesgListener) handMessage(sendMesgListener, message, true, static_cast<int>(code));
}
void ChatGotye::onReceiveMessage(const GotyeMessage& message, bool*) {
    if (receiveMesgListener) handMessage(receiveMesgListener, message, false, 0);
}
void ChatGotye::onStartTalk(GotyeStatusCode code, const GotyeChatTarget&, bool) {
    if (startTalkListener) startTalkListener.call({static_cast<int>(code)});
}
// Completes startAudio: the recording gets the waiting extra text and is sent to the target it was
// started for, and onSendMessage reports the outcome. A failed recording sends nothing.
void ChatGotye::onStopTalk(GotyeStatusCode code, bool, GotyeMessage& message, bool* isVoiceReal) {
    if (code != GotyeStatusCodeOK) return;
    if (isVoiceReal) *isVoiceReal = true;
    message.putExtraData(pendingExtra.data(), static_cast<unsigned>(pendingExtra.size()));
    sdk()->sendMessage(message);
}
void ChatGotye::onDownloadMediaInMessage(GotyeStatusCode, const GotyeMessage& message) {
    // The second half of playAudio. Downloads of other message types are not played.
    if (message.type == GotyeMessageTypeAudio) sdk()->playMessage(message);
}
void ChatGotye::onPlayStop() {
    if (playStopListener) playStopListener.call();
}
void ChatGotye::onAddBlocked(GotyeStatusCode code, const GotyeUser&) {
    if (addBlockListener) addBlockListener.call({static_cast<int>(code)});
}
void ChatGotye::onRemoveBlocked(GotyeStatusCode code, const GotyeUser&) {
    if (removeBlockListener) removeBlockListener.call({static_cast<int>(code)});
}
void ChatGotye::onGetBlockedList(GotyeStatusCode code, const std::vector<GotyeUser>&) {
    // Passes on the status code only; the list itself does not reach the script.
    if (updateBlockListener) updateBlockListener.call({static_cast<int>(code)});
}
