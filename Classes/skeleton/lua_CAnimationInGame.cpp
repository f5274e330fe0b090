// Script functions of `CAnimationInGame`. Main thread.
#include "app/lua_game_luabinding.h"
#include "engine/script/LuaArgs.h"
#include "skeleton/CAnimationInGame.h"

using namespace engine::lua;

namespace {
const char* const kType = "CAnimationInGame";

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
int CAnimationInGame_playAnimation1(lua_State* L) {
    CAnimationInGame* self = toObject<CAnimationInGame>(L, 1);
    std::string name = toString(L, 2);
    pushBool(L, self && self->playAnimation(name, toBool(L, 3, true), toInt(L, 4)));
    pushString(L, name);
    return 2;
}
int CAnimationInGame_playAnimation2(lua_State* L) {
    if (!(isObjectOf(L, 1, kType) && isString(L, 2) && isFunction(L, 3) && isNoObject(L, 4)))
        return CAnimationInGame_playAnimation1(L);
    CAnimationInGame* self = toObject<CAnimationInGame>(L, 1);
    std::string name = toString(L, 2);
    pushBool(L, self && self->playAnimation(name, toHandler(L, 3)));
    pushString(L, name);
    return 2;
}
int CAnimationInGame_setTimeScale(lua_State* L) {
    if (auto* self = toObject<CAnimationInGame>(L, 1)) self->setTimeScale(toFloat(L, 2));
    return 0;
}
int CAnimationInGame_GetBoneWorldPosX(lua_State* L) {
    auto* self = toObject<CAnimationInGame>(L, 1);
    pushInt(L, self ? self->GetBoneWorldPosX(toCString(L, 2)) : 0);
    return 1;
}
int CAnimationInGame_GetBoneWorldPosY(lua_State* L) {
    auto* self = toObject<CAnimationInGame>(L, 1);
    pushInt(L, self ? self->GetBoneWorldPosY(toCString(L, 2)) : 0);
    return 1;
}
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
int CAnimationInGame_SetVagueSlotVisible(lua_State* L) {
    if (auto* self = toObject<CAnimationInGame>(L, 1)) self->SetVagueSlotVisible(toCString(L, 2), toBool(L, 3));
    return 0;
}
int CAnimationInGame_SetSlotVisible(lua_State* L) {
    if (auto* self = toObject<CAnimationInGame>(L, 1)) self->SetSlotVisible(toCString(L, 2), toBool(L, 3));
    return 0;
}
int CAnimationInGame_isAnimationExist(lua_State* L) {
    auto* self = toObject<CAnimationInGame>(L, 1);
    std::string name = toString(L, 2);
    pushBool(L, self && self->isAnimationExist(name));
    pushString(L, name);
    return 2;
}
int CAnimationInGame_setCompleteListener(lua_State* L) {
    if (auto* self = toObject<CAnimationInGame>(L, 1)) self->setCompleteListener(toHandler(L, 2));
    return 0;
}
int CAnimationInGame_setEventListener(lua_State* L) {
    if (auto* self = toObject<CAnimationInGame>(L, 1)) self->setEventListener(toHandler(L, 2));
    return 0;
}
int CAnimationInGame_update(lua_State* L) {
    if (auto* self = toObject<CAnimationInGame>(L, 1)) self->update(toFloat(L, 2));
    return 0;
}
int CAnimationInGame_SetGlobalZOrder(lua_State* L) {
    if (auto* self = toObject<CAnimationInGame>(L, 1)) self->SetGlobalZOrder(toInt(L, 2));
    return 0;
}
int CAnimationInGame_SetGLProgramState(lua_State* L) {
    auto* self = toObject<CAnimationInGame>(L, 1);
    std::string name = toString(L, 2);
    if (self) self->SetGLProgramState(name);
    pushString(L, name);
    return 1;
}
int CAnimationInGame_SetGLProgramStateWithFloat(lua_State* L) {
    auto* self = toObject<CAnimationInGame>(L, 1);
    std::string name = toString(L, 2);
    std::string uniform = toString(L, 3);
    if (self) self->SetGLProgramStateWithFloat(name, uniform, toFloat(L, 4));
    pushString(L, name);
    pushString(L, uniform);
    return 2;
}
}  // namespace

void tolua_CAnimationInGame_functions(lua_State* L) {
    tolua_function(L, "create", CAnimationInGame_create);
    tolua_function(L, "createUnAutoUpdate", CAnimationInGame_createUnAutoUpdate);
    tolua_function(L, "playAnimation", CAnimationInGame_playAnimation1);
    tolua_function(L, "playAnimation", CAnimationInGame_playAnimation2);
    tolua_function(L, "setTimeScale", CAnimationInGame_setTimeScale);
    tolua_function(L, "GetBoneWorldPosX", CAnimationInGame_GetBoneWorldPosX);
    tolua_function(L, "GetBoneWorldPosY", CAnimationInGame_GetBoneWorldPosY);
    tolua_function(L, "GetCubePointX", CAnimationInGame_GetCubePointX);
    tolua_function(L, "GetCubePointY", CAnimationInGame_GetCubePointY);
    tolua_function(L, "SetVagueSlotVisible", CAnimationInGame_SetVagueSlotVisible);
    tolua_function(L, "SetSlotVisible", CAnimationInGame_SetSlotVisible);
    tolua_function(L, "isAnimationExist", CAnimationInGame_isAnimationExist);
    tolua_function(L, "setCompleteListener", CAnimationInGame_setCompleteListener);
    tolua_function(L, "setEventListener", CAnimationInGame_setEventListener);
    tolua_function(L, "update", CAnimationInGame_update);
    tolua_function(L, "SetGlobalZOrder", CAnimationInGame_SetGlobalZOrder);
    tolua_function(L, "SetGLProgramState", CAnimationInGame_SetGLProgramState);
    tolua_function(L, "SetGLProgramStateWithFloat", CAnimationInGame_SetGLProgramStateWithFloat);
}
