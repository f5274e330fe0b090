// Script functions of `ShockMapAction`; the rest comes from its base, the engine's interval
// action class. Main thread.
#include "app/lua_game_luabinding.h"
#include "engine/script/LuaArgs.h"
#include "skeleton/ShockMapAction.h"

using namespace engine::lua;

namespace {
int ShockMapAction_create(lua_State* L) {
    pushObject(L, ShockMapAction::create(toFloat(L, 2), toInt(L, 3, 7)), "ShockMapAction");
    return 1;
}
}  // namespace

void tolua_ShockMapAction_functions(lua_State* L) { tolua_function(L, "create", ShockMapAction_create); }
