// The shared wrapper conventions. Main thread only.
#include "engine/script/LuaArgs.h"

#include <cmath>
#include <limits>

#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "engine/script/LuaStack.h"

namespace engine {
namespace lua {

namespace {
const char* const kLuaTag = "lua";
bool isMissing(lua_State* L, int index) { return lua_gettop(L) < index; }

// Pushes the weak table from native objects to their boxes.
void pushObjectTable(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<void*>(detail::objectTableKey()));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

using detail::kObjectBoxTag;
using detail::ObjectBox;
using detail::boxAt;

// The box at `index`; anything else is null, with a log line for a userdata that is not ours.
ObjectBox* checkedBoxAt(lua_State* L, int index) {
    if (ObjectBox* box = boxAt(L, index)) return box;
    if (lua_type(L, index) == LUA_TUSERDATA) detail::logWrongClass(L, index);
    return nullptr;
}

template <class I>
I clampTo(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    if (value >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    return static_cast<I>(value);
}
}  // namespace

namespace detail {

const void* objectTableKey() {
    static const char key = 0;
    return &key;
}

Ref* refAt(lua_State* L, int index) {
    ObjectBox* box = checkedBoxAt(L, index);
    return box ? box->object : nullptr;
}

void* castAt(lua_State* L, int index, const void* castKey, void* (*cast)(Ref*)) {
    ObjectBox* box = checkedBoxAt(L, index);
    if (!box || !box->object) return nullptr;
    if (box->castKey == castKey) return box->castObject;
    void* object = cast(box->object);
    if (!object) {
        logWrongClass(L, index);
        return nullptr;
    }
    box->castKey = castKey;
    box->castObject = object;
    return object;
}

void* plainAt(lua_State* L, int index, const char* typeName, const void* cacheKey) {
    // tolua's boxes hold just the pointer; engine objects' boxes are larger.
    void* box = lua_touserdata(L, index);
    if (!box || lua_objlen(L, index) != sizeof(void*) || !lua_getmetatable(L, index)) {
        logWrongClass(L, index);
        return nullptr;
    }
    // The class's metatable, kept in the registry under a key of the class's own.
    lua_pushlightuserdata(L, const_cast<void*>(cacheKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        luaL_getmetatable(L, typeName);
        lua_pushlightuserdata(L, const_cast<void*>(cacheKey));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    bool exact = lua_rawequal(L, -1, -2) != 0;
    // An object without a peer has its class's second metatable, whose own is the class's
    // (LuaClassIndex.cpp); a class whose metatable is this one derives from it.
    if (!exact && lua_getmetatable(L, -2)) {
        exact = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    tolua_Error err;
    if (!exact && !tolua_isusertype(L, index, typeName, 0, &err)) {
        logWrongClass(L, index);
        return nullptr;
    }
    return *static_cast<void**>(box);
}

void logWrongClass(lua_State* L, int index) {
    lua_Debug ar;
    const char* function = "?";
    if (lua_getstack(L, 0, &ar) && lua_getinfo(L, "n", &ar) && ar.name) function = ar.name;
    // The script class of one of our boxes, else the plain Lua type.
    const char* got = lua_typename(L, lua_type(L, index));
    if (lua_getmetatable(L, index)) {
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_isstring(L, -1)) got = lua_tostring(L, -1);
    } else {
        lua_pushnil(L);
    }
    engine::log(engine::LogLevel::Warn, kLuaTag, "%s: argument %d is of class %s, which it does not take; ignored",
                function, index, got);
    lua_pop(L, 1);
}

}  // namespace detail

int toInt(lua_State* L, int index, int def) { return clampTo<int>(toNumber(L, index, def)); }

unsigned int toUInt(lua_State* L, int index, unsigned int def) {
    // Negative numbers wrap as they always have; only what no integer holds is clamped.
    return static_cast<unsigned int>(clampTo<long long>(toNumber(L, index, def)));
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

ScriptHandler toHandler(lua_State* L, int index) {
    if (isMissing(L, index)) return ScriptHandler();
    return ScriptHandler::fromArgument(L, index);
}

void pushObject(lua_State* L, Ref* object, const char* typeName) {
    if (!object) {
        lua_pushnil(L);
        return;
    }
    pushObjectTable(L);
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);
    if (lua_isuserdata(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    auto* box = static_cast<ObjectBox*>(lua_newuserdata(L, sizeof(ObjectBox)));
    box->object = object;
    box->tag = &kObjectBoxTag;
    box->castKey = nullptr;
    box->castObject = nullptr;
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
    pushObjectTable(L);
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);
    if (ObjectBox* box = boxAt(L, -1)) *box = ObjectBox{nullptr, &kObjectBoxTag, nullptr, nullptr};
    lua_pop(L, 1);
    lua_pushlightuserdata(L, object);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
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
