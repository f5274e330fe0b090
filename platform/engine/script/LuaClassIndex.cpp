// Direct method lookup on script objects, as a Lua function the JIT compiles (the library's
// lookup is a C function, which keeps the JIT out of every loop that calls a method).
// State held in the registry; main thread only.
#include "engine/script/LuaClassIndex.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstring>

#include "android/Log.h"

namespace engine {
namespace lua {

namespace {

const char* const kLogTag = "lua";

// Called with the registry. A class is a metatable that the registry names and that names
// it back. Class tables are left as they are: the lookup reads the object's class table,
// then, for a name the class inherits, the one base class table that holds it, so a
// function replaced later, in the class or in that base, is seen at once. A name that a
// class between the two gained later is seen only after a second run, which rebuilds the
// tables of holders.
//
// The library looks a name up on an object in this order: the object's peer table (an
// ordinary read, through the peer's own metatable), then each class up the chain, where a
// plain entry comes before a property of that class. The lookup here reads the peer the
// same way, then the plain entries; a base's entry is taken only when no class below it
// has the name as an entry or a property. Peers are known by every way a script reaches
// one (assigning a field, tolua.setpeer and tolua.getpeer, debug.setfenv and
// debug.getfenv); an object reached by none has the empty peer it was made with, or none.
// A name found in neither goes to the library, which reads the peer once more: a peer
// whose metatable looks names up through a function sees such a name twice. Names of the
// library's own ("__" events, "." property tables, "tolua_" caches) are never taken from a
// base. Class tables themselves (indexed through their base's events) always take the
// library's lookup.
const char kFlatten[] = R"lua(
local registry = ...
local type, rawget, rawset, pairs = type, rawget, rawset, pairs
local getmetatable, setmetatable = debug.getmetatable, setmetatable

local state = rawget(registry, "engine.classIndex")
if state == nil then
  -- object -> its peer as it stands; weak both ways, as the object holds its peer itself
  state = {holders = {}, peers = setmetatable({}, {__mode = "kv"})}
  local peers, getfenv = state.peers, debug.getfenv
  local function remember(o, ...)
    peers[o] = getfenv(o)
    return ...
  end
  local function wrap(lib, name, make)
    if type(lib) == "table" and type(lib[name]) == "function" then lib[name] = make(lib[name]) end
  end
  -- These leave the peer as it was, or as their second argument when that is a table; the
  -- calls stay tail calls, so their error lines name the caller as before.
  wrap(tolua, "getpeer", function(f) return function(...)
    local o = ...
    if type(o) == "userdata" then peers[o] = getfenv(o) end
    return f(...)
  end end)
  wrap(debug, "getfenv", function(f) return function(...)
    local o = ...
    if type(o) == "userdata" then peers[o] = getfenv(o) end
    return f(...)
  end end)
  wrap(debug, "setfenv", function(f) return function(...)
    local o, t = ...
    if type(o) == "userdata" and type(t) == "table" then peers[o] = t end
    return f(...)
  end end)
  -- This one's peer is known only after it ran; its errors are its own texts. Given anything
  -- but a table or nil as the peer, it would crash the process.
  wrap(tolua, "setpeer", function(f) return function(...)
    local o, t = ...
    if type(o) ~= "userdata" then return f(...) end
    if t ~= nil and type(t) ~= "table" then error("Invalid argument #2 to setpeer: table expected.", 0) end
    return remember(o, f(...))
  end end)
  -- Cast to a name that is no class (unknown, or a bare type that only names a base) would
  -- crash the process as well: it is refused unless the name's metatable has its box cache.
  wrap(tolua, "cast", function(f) return function(...)
    local o, name = ...
    if type(o) == "userdata" and name ~= nil then
      local mt = (type(name) == "string" or type(name) == "number") and rawget(registry, tostring(name))
      if type(mt) ~= "table" or rawget(mt, "tolua_ubox") == nil then
        error("tolua.cast: " .. tostring(name) .. " is not a class", 2)
      end
    end
    return f(...)
  end end)
  state.remember = remember
  rawset(registry, "engine.classIndex", state)
end
local holdersOf, peers, remember = state.holders, state.peers, state.remember

local function libraryName(k)
  return type(k) ~= "string" or k:sub(1, 2) == "__" or k:sub(1, 1) == "." or k:sub(1, 6) == "tolua_"
end
-- Inherited name -> the base class table that the library's walk would take it from.
local function findHolders(mt, into)
  local seen = {}
  local level, depth = mt, 0
  while type(level) == "table" and depth < 100 do
    for k in pairs(level) do
      if not seen[k] then
        if level ~= mt and not libraryName(k) then into[k] = level end
        seen[k] = true
      end
    end
    local properties = rawget(level, ".get")
    if type(properties) == "table" then
      for k in pairs(properties) do seen[k] = true end
    end
    level, depth = getmetatable(level), depth + 1
  end
end

local function install(mt, index, newindex, holders)
  rawset(mt, "__index", function(o, k)
    local peer = peers[o]
    if peer == nil then
      if type(o) ~= "userdata" then return index(o, k) end
    elseif peer ~= registry then
      local v = peer[k]
      if v ~= nil then return v end
    end
    local v = rawget(mt, k)
    if v ~= nil then return v end
    local holder = holders[k]
    if holder ~= nil then
      v = rawget(holder, k)
      if v ~= nil then return v end
    end
    return index(o, k)
  end)
  rawset(mt, "__newindex", function(o, k, v)
    if type(o) ~= "userdata" then return newindex(o, k, v) end
    local peer = peers[o]
    if peer ~= nil and peer ~= registry then return newindex(o, k, v) end
    -- a first field may give the object a peer
    return remember(o, newindex(o, k, v))
  end)
end

local common = rawget(registry, "tolua_commonclass")
for name, mt in pairs(registry) do
  if type(name) == "string" and type(mt) == "table" and mt ~= common and rawget(registry, mt) == name then
    local holders = holdersOf[mt]
    if holders then
      for k in pairs(holders) do holders[k] = nil end
      findHolders(mt, holders)
    else
      local index, newindex = rawget(mt, "__index"), rawget(mt, "__newindex")
      if type(index) == "function" and type(newindex) == "function" then
        holders = {}
        findHolders(mt, holders)
        install(mt, index, newindex, holders)
        holdersOf[mt] = holders
      end
    end
  end
end
)lua";

}  // namespace

bool flattenClasses(lua_State* L) {
    const int top = lua_gettop(L);
    if (luaL_loadbuffer(L, kFlatten, std::strlen(kFlatten), "=engine class index") != 0 ||
        (lua_pushvalue(L, LUA_REGISTRYINDEX), lua_pcall(L, 1, 0, 0) != 0)) {
        __android_log_print(ANDROID_LOG_ERROR, kLogTag, "can not flatten the script classes: %s",
                            lua_tostring(L, -1));
        lua_settop(L, top);
        return false;
    }
    return true;
}

}  // namespace lua
}  // namespace engine
