// Script functions of `UpdateEngine`. Thin wrappers: read the arguments, call one
// operation, push the result. Main thread.
#include "app/lua_game_luabinding.h"
#include "engine/script/LuaArgs.h"
#include "update/UpdateEngine.h"

using namespace engine::lua;

namespace {
// The script object turns null when the engine dies, so a late call finds nothing.
int UpdateEngine_create(lua_State* L) {
    pushObject(L, UpdateEngine::create(toCString(L, 2)), "UpdateEngine");
    return 1;
}
int UpdateEngine_RegLuaListener(lua_State* L) {
    UpdateEngine* self = toObject<UpdateEngine>(L, 1);
    if (!self) return 0;
    LuaDelegate* delegate = self;
    pushInt(L, delegate->RegLuaListener(toCString(L, 2), toHandler(L, 3)));
    return 1;
}
int UpdateEngine_OnJoin(lua_State* L) {
    if (UpdateEngine* self = toObject<UpdateEngine>(L, 1)) self->OnJoin();
    return 0;
}
int UpdateEngine_retain(lua_State* L) {
    if (UpdateEngine* self = toObject<UpdateEngine>(L, 1)) self->retain();
    return 0;
}
int UpdateEngine_release(lua_State* L) {
    if (UpdateEngine* self = toObject<UpdateEngine>(L, 1)) self->release();
    return 0;
}
int UpdateEngine_update(lua_State* L) {
    if (UpdateEngine* self = toObject<UpdateEngine>(L, 1)) self->update();
    return 0;
}
}  // namespace

void tolua_UpdateEngine_functions(lua_State* L) {
    tolua_function(L, "create", UpdateEngine_create);
    tolua_function(L, "RegLuaListener", UpdateEngine_RegLuaListener);
    tolua_function(L, "OnJoin", UpdateEngine_OnJoin);
    tolua_function(L, "retain", UpdateEngine_retain);
    tolua_function(L, "release", UpdateEngine_release);
    tolua_function(L, "update", UpdateEngine_update);
}
