// The script stack over one LuaJIT state. Handlers live in a registry table by id;
// engine objects map to one userdata each through a weak registry table. Main thread only.
#include "engine/script/LuaStack.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#include <tolua++.h>

#include <cstdlib>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "engine/io/FileUtils.h"
#include "engine/io/Xxtea.h"
#include "engine/io/ZipReader.h"
#include "engine/script/LuaArgs.h"
#include "engine/script/lua_engine_module.h"

namespace engine {

namespace {
// Table from handler id to Lua function: refFunction fills it, callHandler reads it and
// removeScriptHandler clears its slots. Being in the registry keeps each function alive until its
// slot is set to nil.
const char* const kHandlers = "engine.handlers";
const char* const kStackKey = "engine.stack";
const char* const kLuaTag = "lua";

// Finds the C++ object from a bare lua_State, which is all a C callback such as searchPathLoader
// receives. The result is null if the key was never set. The pop leaves the Lua stack as it was.
LuaStack* stackOf(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kStackKey);
    auto* stack = static_cast<LuaStack*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return stack;
}

// Message handler of every protected call: the message plus a traceback.
int traceback(lua_State* L) {
    // Null for an error value that is neither a string nor a number, for example error({}), hence
    // the fixed text.
    const char* msg = lua_tostring(L, 1);
    if (!msg) msg = "(error object is not a string)";
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    if (!lua_isfunction(L, -1)) {
        lua_pushstring(L, msg);
        return 1;
    }
    lua_pushstring(L, msg);
    // Level 1 would be this handler itself, so the trace starts at level 2, where the error was
    // raised.
    lua_pushinteger(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

// package.loaders entry: finds "a.b" as "a/b.lua" through the search paths.
int searchPathLoader(lua_State* L) {
    // `require` takes a returned function as the loader and a returned string as one more line of
    // its "not found" message. That is why a missing file returns text, while a file that exists
    // but does not load raises an error and ends the search.
    std::string name = luaL_checkstring(L, 1);
    for (char& c : name)
        if (c == '.') c = '/';
    name += ".lua";
    FileUtils* fu = FileUtils::getInstance();
    std::string full = fu->fullPathForFilename(name);
    if (full.empty()) {
        lua_pushfstring(L, "\n\tno file '%s' in the search paths", name.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes = fu->getDataFromFile(full);
    LuaStack* stack = stackOf(L);
    if (stack->loadBuffer(reinterpret_cast<const char*>(bytes.data()), bytes.size(), full.c_str()) != 0)
        return lua_error(L);
    return 1;
}
}  // namespace

namespace {
unsigned g_nextSerial = 0;
}

// The serial is incremented before use, so the first stack gets 1, and a stack made after another
// was destroyed has a different serial even if it lands at the same address.
LuaStack::LuaStack() : _state(luaL_newstate()), _serial(++g_nextSerial) {
    lua_State* L = _state;
    if (!L) {
        // LuaJIT needs free memory in the lowest 2 GB; nothing can run without a state.
        engine::log(engine::LogLevel::Fatal, kLuaTag, "can not create the Lua state");
        abort();
    }
    luaL_openlibs(L);
    // The same floats on every CPU: this LuaJIT's arm64 backend fuses a multiply and an add
    // into one rounding wherever it fuses operands, so compiled script code would round unlike
    // the interpreter and unlike x86-64. A LuaJIT with a switch of its own for that ("fma", off
    // by default) keeps its operand fusion.
    if (luaL_dostring(L, "if jit and jit.arch == 'arm64' and not pcall(jit.opt.start, '-fma') then "
                         "jit.opt.start('-fuse') end") != 0) {
        engine::log(engine::LogLevel::Error, kLuaTag, "JIT options: %s", lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    tolua_open(L);
    // A light userdata is a plain pointer that Lua neither owns nor collects. It stays valid
    // because the destructor closes the state before the object is gone.
    lua_pushlightuserdata(L, this);
    lua_setfield(L, LUA_REGISTRYINDEX, kStackKey);
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kHandlers);
    // The outer table gets a metatable with weak values, so an entry here does not keep its
    // userdata alive and vanishes once that is collected.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, const_cast<void*>(lua::detail::objectTableKey()));
    // lua_rawset expects the key below the value, so the key pushed last is moved under the table.
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    // Our loader goes right after the preload searcher, so archive modules win.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    int n = static_cast<int>(lua_objlen(L, -1));
    // Moves entries from the last down so that none is overwritten: with four loaders, 4 goes to
    // 5, 3 to 4, 2 to 3, and slot 2 is free.
    for (int i = n; i >= 2; --i) {
        lua_rawgeti(L, -1, i);
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushcfunction(L, searchPathLoader);
    lua_rawseti(L, -2, 2);
    lua_pop(L, 2);

    // Comes last, so registration finds the stack pointer, the handler table and the object table
    // already in the registry.
    registerEngineModule(L);
}

// Closing the state runs the remaining finalizers. Members are destroyed only after this body, so
// they still exist while those run.
LuaStack::~LuaStack() { lua_close(_state); }

// Copies both by explicit length, so zero bytes inside them survive; a null pointer gives an empty
// value whatever its length. Lengths must not be negative, since the cast would turn -1 into a
// huge count. Later loadBuffer and loadChunksFromZIP calls use these values.
void LuaStack::setXXTEAKeyAndSign(const char* key, int keyLength, const char* sign, int signLength) {
    _xxteaKey.assign(key ? key : "", key ? static_cast<size_t>(keyLength) : 0);
    _xxteaSign.assign(sign ? sign : "", sign ? static_cast<size_t>(signLength) : 0);
}

// Expects the function and then its arguments on top of the stack. With top 5 and two arguments
// the function is at 3; the traceback goes in there and the function moves to 4. Removing slot 3
// afterwards leaves just the results, or nothing on failure, as the error message is already
// popped.
int LuaStack::protectedCall(int numArgs, int numResults) {
    lua_State* L = _state;
    int functionIndex = lua_gettop(L) - numArgs;
    lua_pushcfunction(L, traceback);
    lua_insert(L, functionIndex);
    int status = lua_pcall(L, numArgs, numResults, functionIndex);
    if (status != 0) {
        handleError(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_remove(L, functionIndex);
    return status;
}

// The text usually belongs to a string still on the Lua stack, which callers pop once this
// returns, so an observer that keeps it must copy it.
void LuaStack::handleError(const char* messageWithTraceback) {
    const char* text = messageWithTraceback ? messageWithTraceback : "(unknown error)";
    engine::log(engine::LogLevel::Error, kLuaTag, "[LUA ERROR] %s", text);
    if (_errorObserver) _errorObserver(text);
}

int LuaStack::executeString(const char* code) {
    if (!code) return 1;
    if (luaL_loadbufferx(_state, code, strlen(code), "[string]", "t") != 0) {
        handleError(lua_tostring(_state, -1));
        lua_pop(_state, 1);
        return 1;
    }
    return protectedCall(0, 0) == 0 ? 0 : 1;
}

// Recurses with pushScriptValueMap, so nested maps become nested tables. Strings go by length and
// may contain zero bytes.
void LuaStack::pushScriptValue(const ScriptValue& v) {
    lua_State* L = _state;
    switch (v.type()) {
        case ScriptValue::Type::Integer: lua_pushinteger(L, v.asInt()); break;
        case ScriptValue::Type::Float: lua_pushnumber(L, v.asFloat()); break;
        case ScriptValue::Type::Boolean: lua_pushboolean(L, v.asBool()); break;
        case ScriptValue::Type::String: lua_pushlstring(L, v.asString().data(), v.asString().size()); break;
        case ScriptValue::Type::Object: lua::pushObject(L, v.asObject(), v.objectType().c_str()); break;
        case ScriptValue::Type::Map: pushScriptValueMap(v.asMap()); break;
    }
}

void LuaStack::pushScriptValueMap(const ScriptValueMap& map) {
    lua_State* L = _state;
    lua_newtable(L);
    for (const auto& kv : map) {
        lua_pushlstring(L, kv.first.data(), kv.first.size());
        pushScriptValue(kv.second);
        lua_rawset(L, -3);
    }
}

LuaStack* LuaStack::of(lua_State* L) { return L ? stackOf(L) : nullptr; }

int LuaStack::refFunction(lua_State* L, int index) {
    if (lua_gettop(L) < (index > 0 ? index : -index) || !lua_isfunction(L, index)) return 0;
    // Made absolute before the handler table is pushed, which would shift a relative index: -1
    // with top 3 becomes 3. The 0 returned above means "no function" and is ignored by
    // removeScriptHandler.
    int absolute = index > 0 ? index : lua_gettop(L) + index + 1;
    int handler = ++_nextHandler;
    // The registry is shared by every coroutine of the state, so the reference made in the
    // caller's thread is found from the main one.
    lua_getfield(L, LUA_REGISTRYINDEX, kHandlers);
    lua_pushvalue(L, absolute);
    lua_rawseti(L, -2, handler);
    lua_pop(L, 1);
    return handler;
}

// Ids are not handed out again, so a stale id finds an empty slot in callHandler instead of
// another function.
void LuaStack::removeScriptHandler(int handler) {
    if (handler <= 0) return;
    lua_State* L = _state;
    lua_getfield(L, LUA_REGISTRYINDEX, kHandlers);
    lua_pushnil(L);
    lua_rawseti(L, -2, handler);
    lua_pop(L, 1);
}

int LuaStack::callHandler(int handler, const ScriptValue* args, size_t count) {
    lua_State* L = _state;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kHandlers);
    lua_rawgeti(L, -1, handler);
    lua_remove(L, -2);
    if (!lua_isfunction(L, -1)) {
        engine::log(engine::LogLevel::Warn, kLuaTag, "no script function for handler %d", handler);
        lua_settop(L, top);
        return 0;
    }
    for (size_t i = 0; i < count; ++i) pushScriptValue(args[i]);
    int result = 0;
    if (protectedCall(static_cast<int>(count), 1) == 0) {
        // lua_isnumber also accepts numeric strings, so "12" gives 12. True gives 1; nil, other
        // types and a failed call give 0.
        if (lua_isnumber(L, -1)) result = static_cast<int>(lua_tointeger(L, -1));
        else if (lua_isboolean(L, -1)) result = lua_toboolean(L, -1);
    }
    lua_settop(L, top);
    return result;
}

// Leaves exactly one value on the stack either way: the compiled function on 0, otherwise the
// error message, which the caller must pop or raise.
int LuaStack::loadBuffer(const char* chunk, size_t length, const char* chunkName) {
    std::vector<uint8_t> plain;
    const auto* bytes = reinterpret_cast<const uint8_t*>(chunk);
    if (!Xxtea::decodeContent(bytes, length, _xxteaKey, _xxteaSign, plain)) {
        lua_pushfstring(_state, "can not decrypt chunk %s", chunkName);
        return LUA_ERRSYNTAX;
    }
    // Text only: LuaJIT does not verify bytecode, so a crafted chunk could read anywhere.
    return luaL_loadbufferx(_state, reinterpret_cast<const char*>(plain.data()), plain.size(), chunkName, "t");
}

int LuaStack::loadChunksFromZIP(const char* zipFilePath) {
    lua_State* L = _state;
    FileUtils* fu = FileUtils::getInstance();
    std::string full = zipFilePath ? fu->fullPathForFilename(zipFilePath) : "";
    std::vector<uint8_t> raw = full.empty() ? std::vector<uint8_t>() : fu->getDataFromFile(full);
    if (raw.empty()) {
        engine::log(engine::LogLevel::Error, kLuaTag, "can not open script archive %s",
                    zipFilePath ? zipFilePath : "(null)");
        return 0;
    }
    std::vector<uint8_t> archive;
    if (!Xxtea::decodeContent(raw.data(), raw.size(), _xxteaKey, _xxteaSign, archive)) {
        engine::log(engine::LogLevel::Error, kLuaTag, "can not decrypt script archive %s", full.c_str());
        return 0;
    }
    std::unique_ptr<ZipReader> zip = ZipReader::openMemory(archive.data(), archive.size());
    if (!zip) {
        engine::log(engine::LogLevel::Error, kLuaTag, "script archive %s is not a ZIP archive", full.c_str());
        return 0;
    }
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    int loaded = 0;
    bool ok = zip->forEachEntry([&](const ZipReader::EntryInfo& info, std::vector<uint8_t>& bytes) {
        const std::string& name = info.name;
        // The length test rejects a bare ".lua" and keeps size() - 4 from wrapping below zero.
        // Returning true moves on to the next entry.
        if (info.isDirectory || name.size() < 5 || name.compare(name.size() - 4, 4, ".lua") != 0) return true;
        std::string module = name.substr(0, name.size() - 4);
        for (char& c : module)
            if (c == '/') c = '.';
        if (loadBuffer(reinterpret_cast<const char*>(bytes.data()), bytes.size(), name.c_str()) != 0) {
            engine::log(engine::LogLevel::Error, kLuaTag, "can not load %s from %s: %s", name.c_str(),
                        full.c_str(), lua_tostring(L, -1));
            lua_pop(L, 1);
            return true;  // one broken chunk does not hide the others
        }
        // Stores the chunk under its module name, so "a/b.lua" answers require("a.b"). It is
        // compiled here but runs only when required; a later entry of the same name replaces it.
        lua_setfield(L, -2, module.c_str());
        ++loaded;
        return true;
    });
    lua_pop(L, 2);
    // Chunks stored before the read failed stay in package.preload, so 0 does not mean that
    // nothing was added.
    if (!ok) {
        engine::log(engine::LogLevel::Error, kLuaTag, "can not read script archive %s", full.c_str());
        return 0;
    }
    engine::log(engine::LogLevel::Debug, kLuaTag, "loaded %d chunks from %s", loaded, full.c_str());
    return 1;
}

// Replaces whatever the global held; code that kept a reference to the former table goes on using
// that one.
void LuaStack::openEmptyModule(lua_State* L, const char* name) {
    lua_newtable(L);
    lua_setglobal(L, name);
}

void LuaStack::forgetObject(Ref* object) { lua::forgetObject(_state, object); }

}  // namespace engine
