// Script functions of `LoadingBarFromTo`; the rest comes from its base, the engine's interval
// action class. Main thread.
#include "app/lua_game_luabinding.h"
#include "engine/script/LuaArgs.h"
#include "skeleton/LoadingBarFromTo.h"

using namespace engine::lua;

namespace {
int LoadingBarFromTo_create(lua_State* L) {
    pushObject(L, LoadingBarFromTo::create(toFloat(L, 2), toFloat(L, 3), toFloat(L, 4)), "LoadingBarFromTo");
    return 1;
}
}  // namespace

void tolua_LoadingBarFromTo_functions(lua_State* L) { tolua_function(L, "create", LoadingBarFromTo_create); }
