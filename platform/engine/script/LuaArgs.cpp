// The shared wrapper conventions. Main thread only.
#include "engine/script/LuaArgs.h"

#include "engine/base/Ref.h"
#include "engine/base/ScriptEngineProtocol.h"
#include "engine/script/LuaEngine.h"

namespace engine {
namespace lua {

namespace {
const char* const kObjects = "engine.objects";
bool isMissing(lua_State* L, int index) { return lua_gettop(L) < index; }
}  // namespace

double toNumber(lua_State* L, int index, double def) {
    if (isMissing(L, index)) return def;
    return lua_tonumber(L, index);
}

bool toBool(lua_State* L, int index, bool def) {
    if (isMissing(L, index)) return def;
    return lua_toboolean(L, index) != 0;
}

const char* toCString(lua_State* L, int index) {
    if (isMissing(L, index)) return nullptr;
    int t = lua_type(L, index);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return nullptr;
    return lua_tostring(L, index);
}

std::string toString(lua_State* L, int index) {
    const char* text = toCString(L, index);
    return text ? std::string(text, lua_objlen(L, index)) : std::string();
}

int toHandler(lua_State* L, int index) {
    if (isMissing(L, index)) return 0;
    return LuaEngine::getInstance()->getLuaStack()->refFunction(index);
}

void pushObject(lua_State* L, Ref* object, const char* typeName) {
    if (!object) {
        lua_pushnil(L);
        return;
    }
    lua_getfield(L, LUA_REGISTRYINDEX, kObjects);
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);
    if (lua_isuserdata(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    void** box = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
    *box = object;
    luaL_getmetatable(L, typeName);
    lua_setmetatable(L, -2);
    // tolua keeps a peer table per userdata; give it an empty environment like its own boxes.
    lua_newtable(L);
    lua_setfenv(L, -2);
    lua_pushlightuserdata(L, object);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
    object->_scriptObjectPushed = true;
}

void forgetObject(lua_State* L, Ref* object) {
    lua_getfield(L, LUA_REGISTRYINDEX, kObjects);
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);
    if (lua_isuserdata(L, -1)) *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
    lua_pop(L, 1);
    lua_pushlightuserdata(L, object);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void pushUserType(lua_State* L, void* object, const char* typeName) {
    tolua_pushusertype(L, object, typeName);
}

void pushString(lua_State* L, const char* text) {
    if (text)
        lua_pushstring(L, text);
    else
        lua_pushnil(L);
}

void pushString(lua_State* L, const std::string& text) { lua_pushlstring(L, text.data(), text.size()); }

bool isClassTable(lua_State* L, int index, const char* typeName) {
    tolua_Error err;
    return tolua_isusertable(L, index, typeName, 0, &err) != 0;
}

bool isObjectOf(lua_State* L, int index, const char* typeName) {
    tolua_Error err;
    return tolua_isusertype(L, index, typeName, 0, &err) != 0;
}

bool isString(lua_State* L, int index) {
    tolua_Error err;
    return tolua_isstring(L, index, 0, &err) != 0;
}

bool isBoolean(lua_State* L, int index, bool optional) {
    tolua_Error err;
    return tolua_isboolean(L, index, optional ? 1 : 0, &err) != 0;
}

bool isFunction(lua_State* L, int index) {
    return lua_gettop(L) >= index && !lua_isnil(L, index) && lua_isfunction(L, index);
}

bool isNoObject(lua_State* L, int index) {
    tolua_Error err;
    return tolua_isnoobj(L, index, &err) != 0;
}

}  // namespace lua
}  // namespace engine
