// The wrapper conventions shared by every script function, engine's and game's: argument
// reading (truncation, defaults, null texts), script handlers from arguments, typed pushes,
// and the exact type tests of overload dispatch. No helper raises a script error.
// Main thread only.
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#include <tolua++.h>

#include <string>

namespace engine {
class Ref;
namespace lua {

// Object at `index` as a typed reference; its class is not checked.
template <class T>
T* toObject(lua_State* L, int index) {
    return static_cast<T*>(tolua_tousertype(L, index, nullptr));
}

// Numbers: missing takes `def`; present but not a number reads as 0; ints truncate.
double toNumber(lua_State* L, int index, double def = 0.0);
inline int toInt(lua_State* L, int index, int def = 0) { return static_cast<int>(toNumber(L, index, def)); }
inline unsigned int toUInt(lua_State* L, int index, unsigned int def = 0) {
    return static_cast<unsigned int>(static_cast<long long>(toNumber(L, index, def)));
}
inline float toFloat(lua_State* L, int index, float def = 0.0f) { return static_cast<float>(toNumber(L, index, def)); }
// Script truth; missing takes `def`.
bool toBool(lua_State* L, int index, bool def = false);
// Strings and numbers give their text; anything else gives null.
const char* toCString(lua_State* L, int index);
// As toCString, with null as "".
std::string toString(lua_State* L, int index);
// A function gives a new script handler; anything else 0.
int toHandler(lua_State* L, int index);

void pushObject(lua_State* L, Ref* object, const char* typeName);  // one script object per engine object
void pushUserType(lua_State* L, void* object, const char* typeName);  // plain typed reference
void pushString(lua_State* L, const char* text);                     // null pushes nil
void pushString(lua_State* L, const std::string& text);
inline void pushInt(lua_State* L, long long value) { lua_pushnumber(L, static_cast<lua_Number>(value)); }
inline void pushNumber(lua_State* L, double value) { lua_pushnumber(L, value); }
inline void pushBool(lua_State* L, bool value) { lua_pushboolean(L, value ? 1 : 0); }
void forgetObject(lua_State* L, Ref* object);

// Exact tests for overload dispatch.
bool isClassTable(lua_State* L, int index, const char* typeName);
bool isObjectOf(lua_State* L, int index, const char* typeName);
bool isString(lua_State* L, int index);
bool isBoolean(lua_State* L, int index, bool optional);
bool isFunction(lua_State* L, int index);  // not nil and a function ("LUA_FUNCTION")
bool isNoObject(lua_State* L, int index);

}  // namespace lua
}  // namespace engine
