// Script functions of `OrvelMessage`. Thin wrappers: read the arguments, call one
// operation, push the results. Main thread.
#include "app/lua_game_luabinding.h"
#include "engine/script/LuaArgs.h"
#include "sdk/OrvelMessage.h"

using namespace engine::lua;

// Lets Lua create an OrvelMessage, register a handler for an event and dispatch events through it.
// Each wrapper returns the number of values it pushed, which is how Lua learns how many results
// the call has. Without a valid object in argument 1 a method pushes nothing and returns 0.
VALDOR_SCRIPT_TYPE(OrvelMessage, "OrvelMessage");

namespace {
int OrvelMessage_create(lua_State* L) {
    pushUserType(L, OrvelMessage::create());
    return 1;
}
int OrvelMessage_RegLuaListener(lua_State* L) {
    OrvelMessage* self = toObject<OrvelMessage>(L, 1);
    if (!self) return 0;
    pushInt(L, self->RegLuaListener(toCString(L, 2), toHandler(L, 3)));
    return 1;
}
int OrvelMessage_dispatchEvent(lua_State* L) {
    OrvelMessage* self = toObject<OrvelMessage>(L, 1);
    if (!self) return 0;
    // The copy is const, so the second result is the same text that was dispatched, following the
    // number dispatchEvent returned.
    const std::string data = toString(L, 3);
    pushInt(L, self->dispatchEvent(toCString(L, 2), data));
    pushString(L, data);
    return 2;
}
}  // namespace

void tolua_OrvelMessage_functions(lua_State* L) {
    tolua_function(L, "create", OrvelMessage_create);
    tolua_function(L, "RegLuaListener", OrvelMessage_RegLuaListener);
    tolua_function(L, "dispatchEvent", OrvelMessage_dispatchEvent);
}
