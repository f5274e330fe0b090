// Script functions of `CAnimationInGame`. Main thread.
#include "app/lua_game_luabinding.h"
#include "engine/script/LuaArgs.h"
#include "skeleton/CAnimationInGame.h"

using namespace engine::lua;

namespace {
// Local to this source file through the unnamed namespace, so the same constant name elsewhere
// doesn't clash. It must match the class name under which scripts know these objects.
const char* const kType = "CAnimationInGame";

// Returns the new object and then the name, so a script that wants only the object takes the first
// result.
int CAnimationInGame_create(lua_State* L) {
    std::string name = toString(L, 2);
    pushObject(L, CAnimationInGame::create(name, toInt(L, 3)), kType);
    pushString(L, name);
    return 2;
}
int CAnimationInGame_createUnAutoUpdate(lua_State* L) {
    std::string name = toString(L, 2);
    pushObject(L, CAnimationInGame::createUnAutoUpdate(name, toInt(L, 3)), kType);
    pushString(L, name);
    return 2;
}
// A missing object ends the test early and gives false, with the name still returned second. The
// flag in argument 3 is true when left out; argument 4 is an integer passed on as it is read.
int CAnimationInGame_playAnimation1(lua_State* L) {
    CAnimationInGame* self = toObject<CAnimationInGame>(L, 1);
    std::string name = toString(L, 2);
    pushBool(L, self && self->playAnimation(name, toBool(L, 3, true), toInt(L, 4)));
    pushString(L, name);
    return 2;
}
// Needs exactly a name and a function. With ("run", f, 2) index 4 is filled, so the call goes to
// the flag form, which reads f as a boolean and makes no handler from it.
int CAnimationInGame_playAnimation2(lua_State* L) {
    if (!(isObjectOf(L, 1, kType) && isString(L, 2) && isFunction(L, 3) && isNoObject(L, 4)))
        return CAnimationInGame_playAnimation1(L);
    CAnimationInGame* self = toObject<CAnimationInGame>(L, 1);
    std::string name = toString(L, 2);
    pushBool(L, self && self->playAnimation(name, toHandler(L, 3)));
    pushString(L, name);
    return 2;
}
// 0 stands both for a missing object and for a real coordinate of 0.
int CAnimationInGame_GetCubePointX(lua_State* L) {
    auto* self = toObject<CAnimationInGame>(L, 1);
    pushInt(L, self ? self->GetCubePointX() : 0);
    return 1;
}
int CAnimationInGame_GetCubePointY(lua_State* L) {
    auto* self = toObject<CAnimationInGame>(L, 1);
    pushInt(L, self ? self->GetCubePointY() : 0);
    return 1;
}
// No default is named for the flag here, unlike in playAnimation, so scripts should pass it
// explicitly.
int CAnimationInGame_SetVagueSlotVisible(lua_State* L) {
    if (auto* self = toObject<CAnimationInGame>(L, 1)) self->SetVagueSlotVisible(toCString(L, 2), toBool(L, 3));
    return 0;
}
int CAnimationInGame_SetSlotVisible(lua_State* L) {
    if (auto* self = toObject<CAnimationInGame>(L, 1)) self->SetSlotVisible(toCString(L, 2), toBool(L, 3));
    return 0;
}
// False means either that the animation isn't there or that the object is missing.
int CAnimationInGame_isAnimationExist(lua_State* L) {
    auto* self = toObject<CAnimationInGame>(L, 1);
    std::string name = toString(L, 2);
    pushBool(L, self && self->isAnimationExist(name));
    pushString(L, name);
    return 2;
}
// Lets a script advance the object itself, with argument 2 handed on as a float.
int CAnimationInGame_update(lua_State* L) {
    if (auto* self = toObject<CAnimationInGame>(L, 1)) self->update(toFloat(L, 2));
    return 0;
}
}  // namespace

void tolua_CAnimationInGame_functions(lua_State* L) {
    tolua_function(L, "create", CAnimationInGame_create);
    tolua_function(L, "createUnAutoUpdate", CAnimationInGame_createUnAutoUpdate);
    tolua_function(L, "playAnimation", CAnimationInGame_playAnimation1);
    // Must follow the registration above: the later entry under a name wins, and only this form
    // checks its arguments and forwards to the other.
    tolua_function(L, "playAnimation", CAnimationInGame_playAnimation2);
    tolua_function(L, "GetCubePointX", CAnimationInGame_GetCubePointX);
    tolua_function(L, "GetCubePointY", CAnimationInGame_GetCubePointY);
    tolua_function(L, "SetVagueSlotVisible", CAnimationInGame_SetVagueSlotVisible);
    tolua_function(L, "SetSlotVisible", CAnimationInGame_SetSlotVisible);
    tolua_function(L, "isAnimationExist", CAnimationInGame_isAnimationExist);
    tolua_function(L, "update", CAnimationInGame_update);
    // Runs while the same class table is still open, so the shared functions land beside the ones
    // above; a name used in both would end up with the shared version.
    tolua_AnimationNodeBase_functions(L);
}
