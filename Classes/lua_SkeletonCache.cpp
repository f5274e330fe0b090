// Script functions of `SkeletonCache`. Main thread.
#include "SkeletonCache.h"
#include "app/lua_game_luabinding.h"
#include "engine/script/LuaArgs.h"

using namespace engine::lua;

namespace {
int SkeletonCache_getInstance(lua_State* L) {
    pushObject(L, SkeletonCache::getInstance(), "SkeletonCache");
    // The returned number tells Lua how many values on top of the stack are results.
    return 1;
}
int SkeletonCache_addSkeletonFileInfoAsync(lua_State* L) {
    SkeletonCache* self = toObject<SkeletonCache>(L, 1);
    std::string name = toString(L, 2);
    // The handler argument is read only when there is a cache to receive it. Without one the
    // script still gets its name back, so the result does not show whether loading began.
    if (self) self->addSkeletonFileInfoAsync(name, toHandler(L, 3));
    pushString(L, name);
    return 1;
}
int SkeletonCache_removeCacheSkeData(lua_State* L) {
    SkeletonCache* self = toObject<SkeletonCache>(L, 1);
    std::string name = toString(L, 2);
    if (self) self->removeCacheSkeData(name);
    pushString(L, name);
    return 1;
}
int SkeletonCache_removeAllSkeleton(lua_State* L) {
    if (SkeletonCache* self = toObject<SkeletonCache>(L, 1)) self->removeAllSkeleton();
    return 0;
}
}  // namespace

void tolua_SkeletonCache_functions(lua_State* L) {
    // This wrapper reads no arguments, while the other three expect the cache itself at stack
    // index 1 and their own arguments after it.
    tolua_function(L, "getInstance", SkeletonCache_getInstance);
    tolua_function(L, "addSkeletonFileInfoAsync", SkeletonCache_addSkeletonFileInfoAsync);
    tolua_function(L, "removeCacheSkeData", SkeletonCache_removeCacheSkeData);
    tolua_function(L, "removeAllSkeleton", SkeletonCache_removeAllSkeleton);
}
