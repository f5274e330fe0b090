// Script functions of `PathManager`. Main thread.
#include "app/PathManager.h"
#include "app/lua_game_luabinding.h"
#include "engine/script/LuaArgs.h"

using namespace engine::lua;

namespace {
// Lets scripts create a directory; the path is read from stack position 2, because a colon call
// puts the class at 1.
int PathManager_CreateDirectory(lua_State* L) {
    pushBool(L, PathManager::CreateDirectory(toCString(L, 2)));
    return 1;
}
}  // namespace

void tolua_PathManager_functions(lua_State* L) {
    tolua_function(L, "CreateDirectory", PathManager_CreateDirectory);
}
