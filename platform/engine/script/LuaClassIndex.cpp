// Direct method lookup on script objects: a table of the class's methods for an object
// without a peer, a Lua function the JIT compiles for the rest (the library's lookup is a C
// function, which keeps the JIT out of every loop that calls a method).
// State held in the registry; main thread only.
#include "engine/script/LuaClassIndex.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstring>

#include "engine/base/Log.h"
#include "engine/script/LuaArgs.h"

namespace engine {
namespace lua {

namespace {

const char* const kLuaTag = "lua";

// Called with the registry and a maker of null boxes. A class is a metatable that the
// registry names and that names it back. Class tables are left as they are.
//
// The library looks a name up on an object in this order: the object's peer table (an
// ordinary read, through the peer's own metatable), then each class up the chain, where a
// plain entry comes before a property of that class. Only an object with a peer needs a
// function to read it first; every other object of a class without properties, indexed
// reads or a collector is given the class's second metatable, whose `__index` is a table
// of every method the chain gives the class (a read the interpreter does as fast as a plain
// table's method). A name missing there goes to the library's lookup of a box of that class
// with no peer, which gives what the object's own lookup gives, so names the classes gained
// later are found. Entries and events written with `rawset` are copied at once; a module
// that writes class tables from C runs the flattening again. The second metatable is registered under
// the class's name, with the class among its bases, so that type tests, casts, pushes and
// collection see the class; `getmetatable` on such an object still gives the class table,
// and the library's walk from it reaches the class's chain.
//
// An object leaves the second metatable as soon as it may have a peer, and comes back at its
// next lookup once it has none. Peers are known by every way a script reaches one
// (assigning a field, tolua.setpeer and tolua.getpeer, debug.setfenv and debug.getfenv); an
// object reached by none has the empty peer it was made with, or none. An engine object of
// a class with a table of methods then gets a metatable of its own: the second metatable's
// events, and a lookup that holds its peer (the peer, then the table of methods). It is
// named and given the class's bases as the second metatable is, for the library's type
// tests, and loses both when the peer changes or the object is collected. Any other object
// takes the class's own metatable, whose lookup finds the peer in a weak table (the peer,
// then the table of methods; classes that have none: the class table, then the one base
// that holds an inherited name, then the library's walk). Names of the library's own ("__"
// events, "." property tables, "tolua_" caches) are never copied. Class tables themselves
// (indexed through their base's events) always take the library's lookup.
const char kFlatten[] = R"lua(
local registry, newBox, isObjectBox = ...
local type, rawget, pairs, next, setmetatable = type, rawget, pairs, next, setmetatable
local getmetatable, setClass = debug.getmetatable, debug.setmetatable

local state = rawget(registry, "engine.classIndex")
if state == nil then
  local weakKeys = {__mode = "k"}
  -- object -> its peer as it stands; weak both ways, as the object holds its peer itself.
  -- An engine object's own metatable -> its class, and -> the peer its lookup reads; each
  -- class -> its engine objects' own metatables.
  state = {holders = {}, library = {}, methods = {}, quick = {}, classOf = {}, rawset = rawset,
           peers = setmetatable({}, {__mode = "kv"}), ownClass = setmetatable({}, weakKeys),
           ownPeer = setmetatable({}, weakKeys), owns = {}, makeOwn = {}}
  local rawset = rawset
  local peers, classOf, getfenv = state.peers, state.classOf, debug.getfenv
  local libraryOf, ownClass, ownPeer, makeOwn = state.library, state.ownClass, state.ownPeer, state.makeOwn
  -- An engine object's own metatable goes with the object or its peer: the library's type
  -- tests no longer name it.
  local function dropOwn(own)
    local class = ownClass[own]
    rawset(registry, own, nil)
    local supers = rawget(registry, "tolua_super")
    if type(supers) == "table" then rawset(supers, own, nil) end
    ownClass[own], ownPeer[own] = nil, nil
    state.owns[class][own] = nil
  end
  function state.collectOwn(o)
    local own = getmetatable(o)
    local class = ownClass[own]
    if class == nil then return end
    dropOwn(own)
    local gc = rawget(class, "__gc")
    if gc ~= nil then return gc(o) end
  end
  -- The object may have a peer from now on: an engine object of a class with a table of
  -- methods reads it through a metatable of its own, any other through its class's own
  -- metatable.
  local function gavePeer(o, peer)
    peers[o] = peer
    local was = getmetatable(o)
    if ownPeer[was] == peer then return end
    local class = classOf[was] or ownClass[was] or (libraryOf[was] ~= nil and was or nil)
    if class == nil then return end
    local make = makeOwn[class]
    if make ~= nil and type(peer) == "table" and peer ~= registry and isObjectBox(o) then
      setClass(o, make(peer))
    else
      setClass(o, class)
    end
    if ownClass[was] ~= nil then dropOwn(was) end
  end
  local function remember(o, ...)
    gavePeer(o, getfenv(o))
    return ...
  end
  local function wrap(lib, name, make)
    if type(lib) == "table" and type(lib[name]) == "function" then lib[name] = make(lib[name]) end
  end
  -- These leave the peer as it was, or as their second argument when that is a table; the
  -- calls stay tail calls, so their error lines name the caller as before.
  wrap(tolua, "getpeer", function(f) return function(...)
    local o = ...
    if type(o) == "userdata" then gavePeer(o, getfenv(o)) end
    return f(...)
  end end)
  wrap(debug, "getfenv", function(f) return function(...)
    local o = ...
    if type(o) == "userdata" then gavePeer(o, getfenv(o)) end
    return f(...)
  end end)
  wrap(debug, "setfenv", function(f) return function(...)
    local o, t = ...
    if type(o) == "userdata" and type(t) == "table" then gavePeer(o, t) end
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
  -- A name written raw into a class table reaches the tables of methods at once, and an
  -- event the class's second metatable. The write comes first, so that its errors are
  -- rawset's own.
  local holdersOf = state.holders
  local function rawsetSeen(t, k, ...)
    rawset(t, k, ...)
    if holdersOf[t] ~= nil then state.refresh(t, k) end
    return t
  end
  rawset(_G, "rawset", rawsetSeen)
  state.remember = remember
  rawset(registry, "engine.classIndex", state)
end
local holdersOf, libraryOf, methodsOf, quickOf = state.holders, state.library, state.methods, state.quick
local classOf, peers, remember, rawset = state.classOf, state.peers, state.remember, state.rawset
local owns, makeOwn, ownClass, ownPeer = state.owns, state.makeOwn, state.ownClass, state.ownPeer

local function libraryName(k)
  return type(k) ~= "string" or k:sub(1, 2) == "__" or k:sub(1, 1) == "." or k:sub(1, 6) == "tolua_"
end
local function hasEntries(t) return type(t) == "table" and next(t) ~= nil end

-- Inherited name -> the base class table that the library's walk would take it from.
-- Also tells whether any class of the chain has properties or indexed reads.
local function findHolders(mt, into)
  local seen, special = {}, false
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
    special = special or hasEntries(properties) or rawget(level, ".geti") ~= nil
    level, depth = getmetatable(level), depth + 1
  end
  return special
end

-- The first plain entry of `k` up the chain from `mt`, as the library's walk finds it in a
-- class without properties.
local function entry(mt, k)
  local level, depth = mt, 0
  while type(level) == "table" and depth < 100 do
    local v = rawget(level, k)
    if v ~= nil then return v end
    level, depth = getmetatable(level), depth + 1
  end
end

local function fill(mt, methods)
  for k in pairs(methods) do rawset(methods, k, nil) end
  local level, depth = mt, 0
  while type(level) == "table" and depth < 100 do
    for k, v in pairs(level) do
      if not libraryName(k) and rawget(methods, k) == nil then rawset(methods, k, v) end
    end
    level, depth = getmetatable(level), depth + 1
  end
end

function state.refresh(class, k)
  local quick = quickOf[class]
  if quick ~= nil and type(k) == "string" and k:sub(1, 2) == "__" and k ~= "__index" and k ~= "__newindex" then
    rawset(quick, k, rawget(class, k))
    -- an own metatable's collector calls the class's as it stands
    for own in pairs(k ~= "__gc" and owns[class] or {}) do rawset(own, k, rawget(class, k)) end
  end
  if libraryName(k) then return end
  for mt, methods in pairs(methodsOf) do rawset(methods, k, (entry(mt, k))) end
end

-- The class's second metatable, for its objects without a peer.
local function makeQuick(mt, name, methods, index)
  local quick = {}
  for k, v in pairs(mt) do
    if type(k) == "string" and k:sub(1, 2) == "__" then quick[k] = v end
  end
  quick.__index = methods
  quick.__metatable = mt
  setmetatable(quick, mt)  -- written raw from here on: the class's events guard it
  local supers = rawget(registry, "tolua_super")
  if type(supers) == "table" then
    local bases = {}
    for k, v in pairs(rawget(supers, mt) or {}) do bases[k] = v end
    bases[name] = true
    rawset(supers, quick, bases)
  end
  rawset(registry, quick, name)
  -- the library's lookup on a box of the class without a peer, for the names not copied
  local box = newBox()
  setClass(box, mt)
  setmetatable(methods, {__index = function(_, k) return index(box, k) end})
  return quick
end

-- Installs the class's lookup, with a table of methods and a second metatable unless the
-- class has properties, indexed reads or a collector. A class that gained one of these
-- since the last run keeps its second metatable, now reading through the lookup.
local function install(mt, name, holders, special)
  local index, newindex = libraryOf[mt][1], libraryOf[mt][2]
  local methods, quick = nil, quickOf[mt]
  owns[mt] = owns[mt] or setmetatable({}, {__mode = "k"})
  if special or rawget(mt, ".collector") ~= nil then
    methodsOf[mt], makeOwn[mt] = nil, nil
  else
    methods = methodsOf[mt] or {}
    fill(mt, methods)
    quick = quick or makeQuick(mt, name, methods, index)
    methodsOf[mt], quickOf[mt], classOf[quick] = methods, quick, mt
    -- An engine object with a peer: the second metatable's events, and a lookup that reads
    -- this one peer, then the table of methods, with no table of peers to consult.
    makeOwn[mt] = function(peer)
      local own = {}
      for k, v in pairs(quick) do own[k] = v end
      own.__index = function(_, k)
        local v = peer[k]
        if v ~= nil then return v end
        return methods[k]
      end
      own.__gc = state.collectOwn
      setmetatable(own, mt)
      rawset(registry, own, name)
      local supers = rawget(registry, "tolua_super")
      if type(supers) == "table" then rawset(supers, own, rawget(supers, quick)) end
      ownClass[own], ownPeer[own], owns[mt][own] = mt, peer, true
      return own
    end
  end
  rawset(mt, "__index", function(o, k)
    local peer = peers[o]
    if peer ~= nil and peer ~= registry then
      local v = peer[k]
      if v ~= nil then return v end
      if methods ~= nil then return methods[k] end
    elseif type(o) ~= "userdata" then
      return index(o, k)
    elseif methods ~= nil then
      setClass(o, quick)
      return methods[k]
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
  local function newindexOf(o, k, v)
    if type(o) ~= "userdata" then return newindex(o, k, v) end
    local peer = peers[o]
    if peer ~= nil and peer ~= registry then return newindex(o, k, v) end
    -- a first field may give the object a peer
    return remember(o, newindex(o, k, v))
  end
  rawset(mt, "__newindex", newindexOf)
  if quick ~= nil then
    rawset(quick, "__index", methods or rawget(mt, "__index"))
    rawset(quick, "__newindex", newindexOf)
  end
  -- objects that have their own metatable already: through this lookup if the class has
  -- no table of methods now, which reads their peers as it reads any other's
  for own in pairs(methods == nil and owns[mt] or {}) do rawset(own, "__index", rawget(mt, "__index")) end
end

-- The classes are listed before any is installed: installing one names its second metatable
-- in the registry, and a table given new keys while `pairs` walks it may grow and rehash,
-- after which the walk skips some of the keys it had not reached.
local common, classes = rawget(registry, "tolua_commonclass"), {}
for name, mt in pairs(registry) do
  if type(name) == "string" and type(mt) == "table" and mt ~= common and rawget(registry, mt) == name then
    classes[name] = mt
  end
end
for name, mt in pairs(classes) do
  local holders = holdersOf[mt]
  if holders then
    for k in pairs(holders) do holders[k] = nil end
    local special = findHolders(mt, holders)
    local methods = methodsOf[mt]
    if methods ~= nil and not special then
      fill(mt, methods)
    elseif methods ~= nil then
      install(mt, name, holders, special)
    end
  else
    local index, newindex = rawget(mt, "__index"), rawget(mt, "__newindex")
    if type(index) == "function" and type(newindex) == "function" then
      holders = {}
      libraryOf[mt] = {index, newindex}
      install(mt, name, holders, findHolders(mt, holders))
      holdersOf[mt] = holders
    end
  end
end
)lua";

// A box as the library makes one, holding no object and no peer: what a class's lookup is
// asked about when the name is not among the copied methods.
int newNullBox(lua_State* L) {
    *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = nullptr;
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    lua_setfenv(L, -2);
    return 1;
}

// Whether the value is an engine object's box, which only pushObject makes and whose
// metatable nothing else sets.
int isObjectBox(lua_State* L) {
    lua_pushboolean(L, detail::boxAt(L, 1) != nullptr);
    return 1;
}

}  // namespace

bool flattenClasses(lua_State* L) {
    const int top = lua_gettop(L);
    if (luaL_loadbuffer(L, kFlatten, std::strlen(kFlatten), "=engine class index") != 0 ||
        (lua_pushvalue(L, LUA_REGISTRYINDEX), lua_pushcfunction(L, newNullBox), lua_pushcfunction(L, isObjectBox),
         lua_pcall(L, 3, 0, 0) != 0)) {
        engine::log(engine::LogLevel::Error, kLuaTag, "can not flatten the script classes: %s",
                    lua_tostring(L, -1));
        lua_settop(L, top);
        return false;
    }
    return true;
}

}  // namespace lua
}  // namespace engine
