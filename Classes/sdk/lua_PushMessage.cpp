// Script functions of `PushMessage`. Thin wrappers: numbers truncate toward zero, missing
// texts are "". Main thread.
#include "app/lua_game_luabinding.h"
#include "engine/script/LuaArgs.h"
#include "sdk/PushMessage.h"

using namespace engine::lua;

// Lets Lua create a PushMessage and hand it the push switch, the messages and the alias with its
// tags. Only create gives the script a result; the other wrappers return 0 values and do nothing
// when argument 1 yields no object.
VALDOR_SCRIPT_TYPE(PushMessage, "PushMessage");

namespace {
int PushMessage_create(lua_State* L) {
    pushUserType(L, PushMessage::create());
    return 1;
}
int PushMessage_setIsPush(lua_State* L) {
    // Argument 1 is the object itself, so the script's own arguments begin at index 2.
    if (PushMessage* self = toObject<PushMessage>(L, 1)) self->setIsPush(toBool(L, 2));
    return 0;
}
int PushMessage_addMessages(lua_State* L) {
    if (PushMessage* self = toObject<PushMessage>(L, 1))
        self->addMessages(toInt(L, 2), toBool(L, 3), toString(L, 4), toString(L, 5), toInt(L, 6));
    return 0;
}
int PushMessage_setAliasAndTags(lua_State* L) {
    if (PushMessage* self = toObject<PushMessage>(L, 1)) self->setAliasAndTags(toString(L, 2), toString(L, 3));
    return 0;
}
}  // namespace

// These strings are the names scripts call, so changing one breaks scripts while the C++ still
// builds.
void tolua_PushMessage_functions(lua_State* L) {
    tolua_function(L, "create", PushMessage_create);
    tolua_function(L, "setIsPush", PushMessage_setIsPush);
    tolua_function(L, "addMessages", PushMessage_addMessages);
    tolua_function(L, "setAliasAndTags", PushMessage_setAliasAndTags);
}
