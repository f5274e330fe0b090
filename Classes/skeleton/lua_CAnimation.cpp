// Script functions of `CAnimation`. Main thread.
#include "app/lua_game_luabinding.h"
#include "engine/script/LuaArgs.h"
#include "skeleton/CAnimation.h"

using namespace engine::lua;

namespace {
const char* const kType = "CAnimation";

int CAnimation_create1(lua_State* L) {
    std::string name = toString(L, 2);
    pushObject(L, CAnimation::create(name, "", true), kType);
    pushString(L, name);
    return 2;
}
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
int CAnimation_playAnimation2(lua_State* L) {
    if (!(isObjectOf(L, 1, kType) && isString(L, 2) && isFunction(L, 3) && isNoObject(L, 4)))
        return CAnimation_playAnimation1(L);
    CAnimation* self = toObject<CAnimation>(L, 1);
    std::string name = toString(L, 2);
    pushBool(L, self && self->playAnimation(name, toHandler(L, 3)));
    pushString(L, name);
    return 2;
}
int CAnimation_setCompleteListener(lua_State* L) {
    if (CAnimation* self = toObject<CAnimation>(L, 1)) self->setCompleteListener(toHandler(L, 2));
    return 0;
}
int CAnimation_setEventListener(lua_State* L) {
    if (CAnimation* self = toObject<CAnimation>(L, 1)) self->setEventListener(toHandler(L, 2));
    return 0;
}
int CAnimation_setTimeScale(lua_State* L) {
    if (CAnimation* self = toObject<CAnimation>(L, 1)) self->setTimeScale(toFloat(L, 2));
    return 0;
}
int CAnimation_SetGlobalZOrder(lua_State* L) {
    if (CAnimation* self = toObject<CAnimation>(L, 1)) self->SetGlobalZOrder(toInt(L, 2));
    return 0;
}
int CAnimation_SetGLProgramState(lua_State* L) {
    CAnimation* self = toObject<CAnimation>(L, 1);
    std::string name = toString(L, 2);
    if (self) self->SetGLProgramState(name);
    pushString(L, name);
    return 1;
}
int CAnimation_SetGLProgramStateWithFloat(lua_State* L) {
    CAnimation* self = toObject<CAnimation>(L, 1);
    std::string name = toString(L, 2);
    std::string uniform = toString(L, 3);
    if (self) self->SetGLProgramStateWithFloat(name, uniform, toFloat(L, 4));
    pushString(L, name);
    pushString(L, uniform);
    return 2;
}
int CAnimation_GetBoneWorldPosX(lua_State* L) {
    CAnimation* self = toObject<CAnimation>(L, 1);
    pushInt(L, self ? self->GetBoneWorldPosX(toCString(L, 2)) : 0);
    return 1;
}
int CAnimation_GetBoneWorldPosY(lua_State* L) {
    CAnimation* self = toObject<CAnimation>(L, 1);
    pushInt(L, self ? self->GetBoneWorldPosY(toCString(L, 2)) : 0);
    return 1;
}
}  // namespace

void tolua_CAnimation_functions(lua_State* L) {
    tolua_function(L, "create", CAnimation_create1);
    tolua_function(L, "create", CAnimation_create2);
    tolua_function(L, "playAnimation", CAnimation_playAnimation1);
    tolua_function(L, "playAnimation", CAnimation_playAnimation2);
    tolua_function(L, "setCompleteListener", CAnimation_setCompleteListener);
    tolua_function(L, "setEventListener", CAnimation_setEventListener);
    tolua_function(L, "setTimeScale", CAnimation_setTimeScale);
    tolua_function(L, "SetGlobalZOrder", CAnimation_SetGlobalZOrder);
    tolua_function(L, "SetGLProgramState", CAnimation_SetGLProgramState);
    tolua_function(L, "SetGLProgramStateWithFloat", CAnimation_SetGLProgramStateWithFloat);
    tolua_function(L, "GetBoneWorldPosX", CAnimation_GetBoneWorldPosX);
    tolua_function(L, "GetBoneWorldPosY", CAnimation_GetBoneWorldPosY);
}
