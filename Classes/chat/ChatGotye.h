// The game's chat facade over the IM SDK: login, rooms, text and voice messages, history
// and the block list for scripts, each result handed to a script handler. One per process,
// never destroyed; the SDK is pumped every frame by the scheduler. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/base/Ref.h"
#include "engine/script/ScriptHandler.h"
#include "im/GotyeDelegate.h"

// Turns script calls into SDK requests and SDK callbacks into script handler calls. One object
// plays both roles: as a Ref it can be handed to scripts, and as a GotyeDelegate it is registered
// with the SDK, which the first getInstance call does along with starting the pump. World messages
// rely on the room id that enterWorldRoom stores, and replaying a voice message relies on the
// index its handler call delivered. Set a handler before the operation it reports on, because a
// result that finds its slot empty is dropped.
class ChatGotye : public engine::Ref, public gotyeapi::GotyeDelegate {
public:
    static ChatGotye* getInstance();
    ~ChatGotye() override;

    void mainloop(float dt);

    void login(const char* name);
    void logout();
    void setUserInfo(const char* info);
    void enterWorldRoom(int id);
    void enterGuildRoom(int id);
    void leaveRoom(int id);
    bool getIsOnline();
    bool getIsInRoom(int id);

    void sendTextMessageToWorld(const char* text, const char* extra);
    // The caller names the room, and guildRoomId is not consulted; the world functions, by
    // contrast, use the stored id.
    void sendTextMessageToGuild(const char* text, const char* extra, int roomId);
    void sendTextMessageToPrivate(const char* text, const char* extra, const char* userName);
    void startAudioMessageToWorld(const char* extra);
    void startAudioMessageToGuild(const char* extra, int roomId);
    void startAudioMessageToPrivate(const char* extra, const char* userName);
    // Ends a recording begun by one of the startAudioMessage functions; the message itself is sent
    // from onStopTalk, once the SDK reports success.
    void stopTalk();
    int getTalkPower();
    // Takes the index that the send or receive handler was given; an unknown one starts nothing.
    void playAudio(int index);
    // Nothing else removes entries from audioMsgs, so scripts must call this for voice messages
    // they no longer need, or the map keeps growing.
    void deleteAudioMsg(int index);
    // After a successful read this goes on to the guild room's history by itself, if
    // enterGuildRoom has stored an id.
    void readWorldRecord();
    void readGuildRecord(int gate);
    void addBlock(const char* userName);
    void removeBlock(const char* userName);
    void updateBlock();

    // Handler slots. Setting one releases the handler it held.
    void setLoginListener(engine::ScriptHandler h) { loginListener = std::move(h); }
    void setGetProfileListener(engine::ScriptHandler h) { getProfileListener = std::move(h); }
    void setModifyUserInfoListener(engine::ScriptHandler h) { modifyUserInfoListener = std::move(h); }
    void setEnterRoomListener(engine::ScriptHandler h) { enterRoomListener = std::move(h); }
    void setOnLeaveRoomListener(engine::ScriptHandler h) { leaveRoomListener = std::move(h); }
    void setOnSendMesgListener(engine::ScriptHandler h) { sendMesgListener = std::move(h); }
    void setOnReceiveMesgListener(engine::ScriptHandler h) { receiveMesgListener = std::move(h); }
    void setOnStartTalkListener(engine::ScriptHandler h) { startTalkListener = std::move(h); }
    void setOnPlayStopListener(engine::ScriptHandler h) { playStopListener = std::move(h); }
    void setOnAddBlockListener(engine::ScriptHandler h) { addBlockListener = std::move(h); }
    void setRemoveBlockListener(engine::ScriptHandler h) { removeBlockListener = std::move(h); }
    void setUpdateBlockListener(engine::ScriptHandler h) { updateBlockListener = std::move(h); }
    void setClearMsgs(engine::ScriptHandler h) { clearMsgsListener = std::move(h); }

    // SDK callbacks.
    void onLogin(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeUser& user) override;
    void onGetProfile(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeUser& user) override;
    void onModifyUserInfo(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeUser& user) override;
    void onEnterRoom(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeRoom& room) override;
    void onSendMessage(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeMessage& message) override;
    void onReceiveMessage(const gotyeapi::GotyeMessage& message, bool* downloadMediaIfNeed) override;
    void onStartTalk(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeChatTarget& target, bool isRealTime) override;
    void onStopTalk(gotyeapi::GotyeStatusCode code, bool isRealTime, gotyeapi::GotyeMessage& message,
                    bool* isVoiceReal) override;
    void onDownloadMediaInMessage(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeMessage& message) override;
    void onLeaveRoom(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeRoom& room) override;
    void onPlayStop() override;
    void onAddBlocked(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeUser& user) override;
    void onRemoveBlocked(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeUser& user) override;
    void onGetBlockedList(gotyeapi::GotyeStatusCode code, const std::vector<gotyeapi::GotyeUser>& users) override;
    void onGetMessageList(gotyeapi::GotyeStatusCode code, int count, bool more) override;

private:
    // Private so that objects come from getInstance, which also registers the listener and starts
    // the pump.
    ChatGotye() = default;
    // Hands a message to the send (with its status code) or the receive handler.
    void handMessage(const engine::ScriptHandler& handler, const gotyeapi::GotyeMessage& message, bool withCode,
                     int code);
    // The caller sets recordState first, since the answer is matched to its room by that value
    // alone.
    void requestHistory(uint32_t roomId);
    void sendText(const gotyeapi::GotyeChatTarget& target, const char* text, const char* extra);
    void startAudio(const gotyeapi::GotyeChatTarget& target, const char* extra);

    engine::ScriptHandler loginListener;
    engine::ScriptHandler getProfileListener;
    engine::ScriptHandler enterRoomListener;
    engine::ScriptHandler modifyUserInfoListener;
    engine::ScriptHandler sendMesgListener;
    engine::ScriptHandler receiveMesgListener;
    engine::ScriptHandler startTalkListener;
    engine::ScriptHandler playStopListener;
    engine::ScriptHandler leaveRoomListener;
    engine::ScriptHandler addBlockListener;
    engine::ScriptHandler removeBlockListener;
    engine::ScriptHandler updateBlockListener;
    engine::ScriptHandler clearMsgsListener;
    // 0 until enterWorldRoom stores an id; readWorldRecord does nothing while it is 0.
    uint32_t worldRoomId = 0;
    // Chooses the room for guild history. It is also what lets a world read decide whether to
    // continue with the guild room.
    uint32_t guildRoomId = 0;
    // The last index given out; deleting a message does not lower it.
    int audioMsgCount = 0;
    // Extra data for the recording in progress, held from startAudio until onStopTalk attaches it.
    std::string pendingExtra;
    int recordState = 0;  // history read outstanding: 0 none, 1 world room, 2 guild room
    // Copies of voice messages keyed by the index scripts hold, so one can be replayed long after
    // the callback that delivered it has returned.
    std::map<int, gotyeapi::GotyeMessage> audioMsgs;
};
