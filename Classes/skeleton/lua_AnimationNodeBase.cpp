// Script functions that both animation nodes share, registered into each one's class
// table. Main thread.
#include "app/lua_game_luabinding.h"
#include "engine/script/LuaArgs.h"
#include "skeleton/AnimationNodeBase.h"

using namespace engine::lua;

namespace {
// Stack index 1 is the node itself, as a colon call passes it, so the script's first argument is
// at index 2. When toObject yields null the call does nothing, and the 0 returned tells Lua that
// there are no results.
int AnimationNode_setCompleteListener(lua_State* L) {
    if (auto* self = toObject<AnimationNodeBase>(L, 1)) self->setCompleteListener(toHandler(L, 2));
    return 0;
}
int AnimationNode_setEventListener(lua_State* L) {
    if (auto* self = toObject<AnimationNodeBase>(L, 1)) self->setEventListener(toHandler(L, 2));
    return 0;
}
int AnimationNode_setTimeScale(lua_State* L) {
    if (auto* self = toObject<AnimationNodeBase>(L, 1)) self->setTimeScale(toFloat(L, 2));
    return 0;
}
int AnimationNode_setSkin(lua_State* L) {
    auto* self = toObject<AnimationNodeBase>(L, 1);
    // The && skips setSkin for a null node, so the script gets false both then and when setSkin
    // itself reports false.
    pushBool(L, self && self->setSkin(toString(L, 2)));
    return 1;
}
int AnimationNode_SetGlobalZOrder(lua_State* L) {
    if (auto* self = toObject<AnimationNodeBase>(L, 1)) self->SetGlobalZOrder(toInt(L, 2));
    return 0;
}
int AnimationNode_SetGLProgramState(lua_State* L) {
    auto* self = toObject<AnimationNodeBase>(L, 1);
    // Read before the null check because the name is handed back to the script even when there is
    // no node to apply it to.
    std::string name = toString(L, 2);
    if (self) self->SetGLProgramState(name);
    pushString(L, name);
    return 1;
}
int AnimationNode_SetGLProgramStateWithFloat(lua_State* L) {
    auto* self = toObject<AnimationNodeBase>(L, 1);
    std::string name = toString(L, 2);
    std::string uniform = toString(L, 3);
    if (self) self->SetGLProgramStateWithFloat(name, uniform, toFloat(L, 4));
    pushString(L, name);
    pushString(L, uniform);
    // Must equal the number of values pushed, in push order: node:SetGLProgramStateWithFloat("a",
    // "b", 0.5) has its arguments at indices 2 to 4 and returns "a", "b".
    return 2;
}
int AnimationNode_GetBoneWorldPosX(lua_State* L) {
    auto* self = toObject<AnimationNodeBase>(L, 1);
    // A null node gives 0, which a script can't tell from a real coordinate of 0.
    pushInt(L, self ? self->GetBoneWorldPosX(toCString(L, 2)) : 0);
    return 1;
}
int AnimationNode_GetBoneWorldPosY(lua_State* L) {
    auto* self = toObject<AnimationNodeBase>(L, 1);
    pushInt(L, self ? self->GetBoneWorldPosY(toCString(L, 2)) : 0);
    return 1;
}
}  // namespace

// tolua_function stores into the table on top of the Lua stack, so the caller must have the class
// table there. Scripts look functions up by these exact strings, case included.
void tolua_AnimationNodeBase_functions(lua_State* L) {
    tolua_function(L, "setCompleteListener", AnimationNode_setCompleteListener);
    tolua_function(L, "setEventListener", AnimationNode_setEventListener);
    tolua_function(L, "setTimeScale", AnimationNode_setTimeScale);
    tolua_function(L, "setSkin", AnimationNode_setSkin);
    tolua_function(L, "SetGlobalZOrder", AnimationNode_SetGlobalZOrder);
    tolua_function(L, "SetGLProgramState", AnimationNode_SetGLProgramState);
    tolua_function(L, "SetGLProgramStateWithFloat", AnimationNode_SetGLProgramStateWithFloat);
    tolua_function(L, "GetBoneWorldPosX", AnimationNode_GetBoneWorldPosX);
    tolua_function(L, "GetBoneWorldPosY", AnimationNode_GetBoneWorldPosY);
}
