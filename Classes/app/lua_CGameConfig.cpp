// Script functions of `CGameConfig`. Main thread.
#include "app/CGameConfig.h"
#include "app/lua_game_luabinding.h"
#include "engine/script/LuaArgs.h"

using namespace engine::lua;

// Lets scripts reach the settings table: each wrapper reads its arguments from the Lua stack, with
// the object at 1, and forwards them to the native method.
VALDOR_SCRIPT_TYPE(CGameConfig, "CGameConfig");

namespace {
int CGameConfig_getInstance(lua_State* L) {
    pushUserType(L, CGameConfig::getInstance());
    return 1;
}
int CGameConfig_GetString(lua_State* L) {
    CGameConfig* self = toObject<CGameConfig>(L, 1);
    // The third argument is the default for an unknown name. Without a valid object a null string
    // is pushed instead.
    pushString(L, self ? self->GetString(toCString(L, 2), toCString(L, 3)) : nullptr);
    return 1;
}
int CGameConfig_AddString(lua_State* L) {
    if (CGameConfig* self = toObject<CGameConfig>(L, 1)) self->AddString(toCString(L, 2), toCString(L, 3));
    return 0;
}
}  // namespace

void tolua_CGameConfig_functions(lua_State* L) {
    tolua_function(L, "getInstance", CGameConfig_getInstance);
    tolua_function(L, "GetString", CGameConfig_GetString);
    tolua_function(L, "AddString", CGameConfig_AddString);
}
