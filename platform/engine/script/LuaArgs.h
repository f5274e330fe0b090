// The wrapper conventions shared by every script function, engine's and game's: checked
// objects, argument reading (truncation, defaults, null texts), script handlers from
// arguments, typed pushes, and the exact type tests of overload dispatch. No helper raises
// a script error.
// Main thread only.
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#include <tolua++.h>

#include <string>
#include <type_traits>

#include "engine/base/Ref.h"
#include "engine/script/ScriptHandler.h"

namespace engine {
namespace lua {

// The script type name of a class that is not an engine object (a plain singleton); each
// such class's wrapper file names it with VALDOR_SCRIPT_TYPE.
template <class T>
struct ScriptType;
#define VALDOR_SCRIPT_TYPE(Class, Name)                  \
    template <>                                          \
    struct engine::lua::ScriptType<Class> {              \
        static constexpr const char* name = Name;        \
    }

namespace detail {
// An engine object's script box: the object first, where tolua expects it, then a tag that
// no other userdata holds, so that telling ours from any other userdata costs one compare,
// then the object as the class a wrapper last asked for, which spares a dynamic_cast on
// every call after the first; the cast is forgotten when the object dies.
struct ObjectBox {
    Ref* object;  // null once the object has died
    const void* tag;
    const void* castKey;  // the class's key below; null before the first cast
    void* castObject;
};
inline constexpr char kObjectBoxTag = 0;
// The engine object's box at `index`, or null for anything else (the length keeps the
// tag's read inside the userdata).
[[gnu::always_inline]] inline ObjectBox* boxAt(lua_State* L, int index) {
    auto* box = static_cast<ObjectBox*>(lua_touserdata(L, index));
    return box && lua_objlen(L, index) == sizeof(ObjectBox) && box->tag == &kObjectBoxTag ? box : nullptr;
}
// Registry key of the weak table from native engine objects to their script boxes.
const void* objectTableKey();
// The engine object of the userdata at `index`, or null: dead, not a userdata, or not an
// engine object's box (logged).
Ref* refAt(lua_State* L, int index);
// As refAt, turned into a class by `cast` (null, logged, when it is not of that class). The
// box remembers its last cast under `castKey`, one key per class.
void* castAt(lua_State* L, int index, const void* castKey, void* (*cast)(Ref*));
template <class T>
struct CastKey {
    static constexpr char key = 0;
};
template <class T>
void* castTo(Ref* ref) {
    return dynamic_cast<T*>(ref);
}
// The plain object at `index` when its script type is `typeName` or derives from it; the
// class's metatable is kept in the registry under `cacheKey`.
void* plainAt(lua_State* L, int index, const char* typeName, const void* cacheKey);
// One log line naming the running function and the class it was given.
void logWrongClass(lua_State* L, int index);
}  // namespace detail

// The object at `index` when it is of class T, else null. Anything of another class is
// treated as nil, with one log line. Engine objects whose native object has died read as
// null too.
template <class T>
[[gnu::always_inline]] inline T* toObject(lua_State* L, int index) {
    if constexpr (std::is_same<T, Ref>::value) {
        return detail::refAt(L, index);
    } else if constexpr (std::is_base_of<Ref, T>::value) {
        // A box last cast to T is read inline: the wrapper's whole check on every call but
        // the first, or after the object died.
        detail::ObjectBox* box = detail::boxAt(L, index);
        if (box && box->castKey == &detail::CastKey<T>::key) return static_cast<T*>(box->castObject);
        return static_cast<T*>(detail::castAt(L, index, &detail::CastKey<T>::key, &detail::castTo<T>));
    } else {
        if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
        return static_cast<T*>(detail::plainAt(L, index, ScriptType<T>::name, &ScriptType<T>::name));
    }
}

// Numbers: missing takes `def`; present but not a number reads as 0; ints truncate, and
// values out of the integer's range (or NaN) clamp to it. Inline, as it runs in nearly
// every call: a missing argument reads as nil, which reads as 0, so only another default
// needs the argument count.
inline double toNumber(lua_State* L, int index, double def = 0.0) {
    if (def != 0.0 && lua_gettop(L) < index) return def;
    return lua_tonumber(L, index);
}
int toInt(lua_State* L, int index, int def = 0);
unsigned int toUInt(lua_State* L, int index, unsigned int def = 0);
inline float toFloat(lua_State* L, int index, float def = 0.0f) { return static_cast<float>(toNumber(L, index, def)); }
// Script truth; missing takes `def`.
bool toBool(lua_State* L, int index, bool def = false);
// Strings and numbers give their text; anything else gives null.
const char* toCString(lua_State* L, int index);
// As toCString, with null as "".
std::string toString(lua_State* L, int index);
// A function gives a handler; anything else none. Works from any coroutine.
ScriptHandler toHandler(lua_State* L, int index);

// Engine objects: one script object per native object, turned null when it dies.
void pushObject(lua_State* L, Ref* object, const char* typeName);
// Plain objects (never engine objects, which must go through pushObject).
template <class T>
void pushUserType(lua_State* L, T* object) {
    static_assert(!std::is_base_of<Ref, T>::value, "engine objects are pushed with pushObject");
    tolua_pushusertype(L, object, ScriptType<T>::name);
}
void pushString(lua_State* L, const char* text);  // null pushes nil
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
