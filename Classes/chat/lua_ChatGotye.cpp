// Script functions of `ChatGotye`: thin wrappers over the facade's operations. Main thread.
#include "app/lua_game_luabinding.h"
#include "chat/ChatGotye.h"
#include "engine/script/LuaArgs.h"

using namespace engine::lua;

namespace {
// These functions let scripts drive the chat facade: apart from getInstance, each takes the object
// from stack slot 1, converts the remaining slots and calls the method of its own name. When slot
// 1 gives no ChatGotye the call is skipped, and functions with a result push false or 0. Macros
// produce the functions of a repeated shape, the others are written out, and
// tolua_ChatGotye_functions gives them all their script names.
ChatGotye* self(lua_State* L) { return toObject<ChatGotye>(L, 1); }

int getInstance(lua_State* L) {
    pushObject(L, ChatGotye::getInstance(), "ChatGotye");
    return 1;
}

// Functions of one shape, generated: (self) -> none, (self, handler) -> none, and so on.
#define CHAT_VOID(name)                              \
    int name(lua_State* L) {                         \
        if (ChatGotye* c = self(L)) c->name();       \
        return 0;                                    \
    }
// toHandler sits inside the null test, so slot 2 is not turned into a handler when there is no
// object to own it.
#define CHAT_HANDLER(name)                                    \
    int name(lua_State* L) {                                  \
        if (ChatGotye* c = self(L)) c->name(toHandler(L, 2)); \
        return 0;                                             \
    }
// A null string needs no test here, because the methods generated with this macro turn null into
// empty text themselves.
#define CHAT_TEXT(name)                                        \
    int name(lua_State* L) {                                   \
        if (ChatGotye* c = self(L)) c->name(toCString(L, 2));  \
        return 0;                                              \
    }
// The number is passed on without a range test; a method that needs one makes it itself, as
// readGuildRecord does by ignoring values of 0 and below.
#define CHAT_INT(name)                                    \
    int name(lua_State* L) {                              \
        if (ChatGotye* c = self(L)) c->name(toInt(L, 2)); \
        return 0;                                         \
    }

// Each line defines a function named like its method; inside it, c->name still finds the method,
// because member access looks in the class. The macro must fit the method's parameter:
// startAudioMessageToWorld uses CHAT_TEXT because its extra data is its one argument.
CHAT_TEXT(login)
CHAT_VOID(logout)
CHAT_TEXT(setUserInfo)
CHAT_INT(enterWorldRoom)
CHAT_INT(enterGuildRoom)
CHAT_INT(leaveRoom)
CHAT_VOID(stopTalk)
CHAT_INT(playAudio)
CHAT_INT(deleteAudioMsg)
CHAT_VOID(readWorldRecord)
CHAT_INT(readGuildRecord)
CHAT_TEXT(addBlock)
CHAT_TEXT(removeBlock)
CHAT_VOID(updateBlock)
CHAT_TEXT(startAudioMessageToWorld)
CHAT_HANDLER(setLoginListener)
CHAT_HANDLER(setGetProfileListener)
CHAT_HANDLER(setModifyUserInfoListener)
CHAT_HANDLER(setEnterRoomListener)
CHAT_HANDLER(setOnLeaveRoomListener)
CHAT_HANDLER(setOnSendMesgListener)
CHAT_HANDLER(setOnReceiveMesgListener)
CHAT_HANDLER(setOnStartTalkListener)
CHAT_HANDLER(setOnPlayStopListener)
CHAT_HANDLER(setOnAddBlockListener)
CHAT_HANDLER(setRemoveBlockListener)
CHAT_HANDLER(setUpdateBlockListener)
CHAT_HANDLER(setClearMsgs)

int getIsOnline(lua_State* L) {
    ChatGotye* c = self(L);
    pushBool(L, c && c->getIsOnline());
    return 1;
}
int getIsInRoom(lua_State* L) {
    ChatGotye* c = self(L);
    // Slot 2 is converted only when there is an object; an id of 0 or below gives false.
    pushBool(L, c && c->getIsInRoom(toInt(L, 2)));
    return 1;
}
int getTalkPower(lua_State* L) {
    ChatGotye* c = self(L);
    // A number is pushed in either case, so the script need not test for nil.
    pushInt(L, c ? c->getTalkPower() : 0);
    return 1;
}
int sendTextMessageToWorld(lua_State* L) {
    // Slot 2 is the text and slot 3 the extra data; a null extra sends the message without any.
    if (ChatGotye* c = self(L)) c->sendTextMessageToWorld(toCString(L, 2), toCString(L, 3));
    return 0;
}
int sendTextMessageToGuild(lua_State* L) {
    // The room id comes last, in slot 4, and decides the target whatever id enterGuildRoom was
    // given.
    if (ChatGotye* c = self(L)) c->sendTextMessageToGuild(toCString(L, 2), toCString(L, 3), toInt(L, 4));
    return 0;
}
int sendTextMessageToPrivate(lua_State* L) {
    if (ChatGotye* c = self(L)) c->sendTextMessageToPrivate(toCString(L, 2), toCString(L, 3), toCString(L, 4));
    return 0;
}
int startAudioMessageToGuild(lua_State* L) {
    // With no text argument, the extra data moves up to slot 2 and the target to slot 3, one slot
    // earlier than in the matching text function.
    if (ChatGotye* c = self(L)) c->startAudioMessageToGuild(toCString(L, 2), toInt(L, 3));
    return 0;
}
int startAudioMessageToPrivate(lua_State* L) {
    if (ChatGotye* c = self(L)) c->startAudioMessageToPrivate(toCString(L, 2), toCString(L, 3));
    return 0;
}
}  // namespace

void tolua_ChatGotye_functions(lua_State* L) {
    // A function left out of this table cannot be called from scripts, so a new one needs both a
    // definition above and a row here. The array has no closing null row, since the loop visits
    // exactly its elements and would pass such a row to tolua_function.
    const luaL_Reg functions[] = {
        {"getInstance", getInstance},
        {"login", login},
        {"logout", logout},
        {"setLoginListener", setLoginListener},
        {"setGetProfileListener", setGetProfileListener},
        {"setModifyUserInfoListener", setModifyUserInfoListener},
        {"setUserInfo", setUserInfo},
        {"setEnterRoomListener", setEnterRoomListener},
        {"enterWorldRoom", enterWorldRoom},
        {"enterGuildRoom", enterGuildRoom},
        {"setOnLeaveRoomListener", setOnLeaveRoomListener},
        {"leaveRoom", leaveRoom},
        {"getIsOnline", getIsOnline},
        {"getIsInRoom", getIsInRoom},
        {"setOnSendMesgListener", setOnSendMesgListener},
        {"setOnReceiveMesgListener", setOnReceiveMesgListener},
        {"sendTextMessageToWorld", sendTextMessageToWorld},
        {"sendTextMessageToGuild", sendTextMessageToGuild},
        {"sendTextMessageToPrivate", sendTextMessageToPrivate},
        {"startAudioMessageToWorld", startAudioMessageToWorld},
        {"startAudioMessageToGuild", startAudioMessageToGuild},
        {"startAudioMessageToPrivate", startAudioMessageToPrivate},
        {"setOnStartTalkListener", setOnStartTalkListener},
        {"stopTalk", stopTalk},
        {"getTalkPower", getTalkPower},
        {"playAudio", playAudio},
        {"deleteAudioMsg", deleteAudioMsg},
        {"setOnPlayStopListener", setOnPlayStopListener},
        {"readWorldRecord", readWorldRecord},
        {"readGuildRecord", readGuildRecord},
        {"setClearMsgs", setClearMsgs},
        {"addBlock", addBlock},
        {"removeBlock", removeBlock},
        {"updateBlock", updateBlock},
        {"setOnAddBlockListener", setOnAddBlockListener},
        {"setRemoveBlockListener", setRemoveBlockListener},
        {"setUpdateBlockListener", setUpdateBlockListener},
    };
    for (const luaL_Reg& f : functions) tolua_function(L, f.name, f.func);
}
