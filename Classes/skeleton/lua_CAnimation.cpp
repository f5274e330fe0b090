// Script functions of `CAnimation`. Main thread.
#include "app/lua_game_luabinding.h"
#include "engine/script/LuaArgs.h"
#include "skeleton/CAnimation.h"

using namespace engine::lua;

namespace {
// Tags the objects pushed to scripts and is what the overload checks compare against, so it must
// stay equal to the class name the scripts know.
const char* const kType = "CAnimation";

int CAnimation_create1(lua_State* L) {
    std::string name = toString(L, 2);
    pushObject(L, CAnimation::create(name, "", true), kType);
    pushString(L, name);
    return 2;
}
// Takes a name, an animation name and an optional flag, true when left out; anything else falls
// back to the form with a name only. With ("a", "b", false, 1) index 5 is filled, so the fallback
// runs and ignores all but "a".
int CAnimation_create2(lua_State* L) {
    if (!(isClassTable(L, 1, kType) && isString(L, 2) && isString(L, 3) && isBoolean(L, 4, true) &&
          isNoObject(L, 5)))
        return CAnimation_create1(L);
    std::string name = toString(L, 2);
    std::string animationName = toString(L, 3);
    pushObject(L, CAnimation::create(name, animationName, toBool(L, 4, true)), kType);
    pushString(L, name);
    pushString(L, animationName);
    return 3;
}
int CAnimation_playAnimation1(lua_State* L) {
    CAnimation* self = toObject<CAnimation>(L, 1);
    std::string name = toString(L, 2);
    pushBool(L, self && self->playAnimation(name, toBool(L, 3, true)));
    pushString(L, name);
    return 2;
}
// Chosen only when a function is the last argument; otherwise argument 3 is read as a flag.
int CAnimation_playAnimation2(lua_State* L) {
    if (!(isObjectOf(L, 1, kType) && isString(L, 2) && isFunction(L, 3) && isNoObject(L, 4)))
        return CAnimation_playAnimation1(L);
    CAnimation* self = toObject<CAnimation>(L, 1);
    std::string name = toString(L, 2);
    pushBool(L, self && self->playAnimation(name, toHandler(L, 3)));
    pushString(L, name);
    return 2;
}
}  // namespace

void tolua_CAnimation_functions(lua_State* L) {
    tolua_function(L, "create", CAnimation_create1);
    // Replaces the entry just set under the same name, so the checking form must come last: it can
    // reach the other one, not the reverse.
    tolua_function(L, "create", CAnimation_create2);
    tolua_function(L, "playAnimation", CAnimation_playAnimation1);
    tolua_function(L, "playAnimation", CAnimation_playAnimation2);
    tolua_AnimationNodeBase_functions(L);
}
