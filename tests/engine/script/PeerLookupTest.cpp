// Engine objects with peers, read through a metatable of their own: the peer each reads as
// it is given, taken away and given again by every route, its class as the library and
// scripts tell it, its own metatable gone with the peer or the object, and a class that
// gains a property later. Driven by real scripts on a class registered here. Test thread.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/Director.h"
#include "engine/scene/Node.h"
#include "engine/script/LuaArgs.h"
#include "engine/script/LuaClassIndex.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"

using namespace engine::lua;
using testing_support::LogCapture;
using testing_support::runScript;

namespace {

int PeerNode_create(lua_State* L) {
    pushObject(L, engine::Node::create(), "PeerNode");
    return 1;
}
int PeerNode_name(lua_State* L) {
    pushString(L, toObject<engine::Node>(L, 1) ? "native name" : "no node");
    return 1;
}
int PeerGrow_create(lua_State* L) {
    pushObject(L, engine::Node::create(), "PeerGrow");
    return 1;
}
// A property read from the object itself.
int PeerGrow_size(lua_State* L) {
    engine::Node* node = toObject<engine::Node>(L, 1);
    pushInt(L, node ? node->getTag() : -1);
    return 1;
}
// How many metatables the library names, which is how many type names its tests can find.
int namedMetatables(lua_State* L) {
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_istable(L, -2) && lua_isstring(L, -1)) ++count;
        lua_pop(L, 1);
    }
    return count;
}
int countNamed(lua_State* L) {
    pushInt(L, namedMetatables(L));
    return 1;
}

class PeerLookup : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        lua_State* L = testing_support::scriptState();
        testing_support::registerClass(L, "PeerNode", "engine.Node",
                                       {{"create", PeerNode_create}, {"name", PeerNode_name}});
        testing_support::registerClass(L, "PeerGrow", "engine.Node", {{"create", PeerGrow_create}});
        ASSERT_TRUE(flattenClasses(L));
        lua_register(L, "namedMetatables", countNamed);
    }
    void TearDown() override { engine::Director::getInstance()->mainLoop(1.0f / 60); }
};

TEST_F(PeerLookup, EachObjectReadsThePeerItHasNow) {
    EXPECT_EQ("", runScript(R"(
        local Hero = {}
        function Hero:name() return "hero, then " .. PeerNode.name(self) end
        function Hero:hop() return "hop" end
        local cases = {
          -- what gives and changes the peer; then what `name`, `hop` and the field `x` read
          {function(o) o.x = 1 end, "native name", nil, 1},
          {function(o) tolua.setpeer(o, setmetatable({x = 2}, {__index = Hero})) end, "hero, then native name", "hop", 2},
          {function(o) tolua.setpeer(o, {x = 1}) tolua.setpeer(o, {x = 3}) end, "native name", nil, 3},
          {function(o) o.x = 1 tolua.setpeer(o, nil) o.y = 0 end, "native name", nil, nil},
          {function(o) o.x = 1 tolua.getpeer(o).x = 4 end, "native name", nil, 4},
          {function(o) o.x = 1 debug.setfenv(o, {x = 5, name = function() return "env" end}) end, "env", nil, 5},
          {function(o) o.x = 1 debug.getfenv(o).hop = function() return "late hop" end end, "native name", "late hop", 1},
          {function(o) tolua.setpeer(o, {hop = Hero.hop}) o.hop = nil end, "native name", nil, nil},
        }
        for i, c in ipairs(cases) do
          local o = PeerNode:create()
          assert(o:name() == "native name")
          c[1](o)
          local hop = o.hop and o:hop()
          assert(o:name() == c[2] and hop == c[3] and o.x == c[4],
                 "case " .. i .. ": " .. o:name() .. ", " .. tostring(hop) .. ", " .. tostring(o.x))
          o:setPosition(i, 0)
          assert(o:getPositionX() == i and o.absent == nil and o[1] == nil, "case " .. i)
        end
        -- two objects with one peer each, made alike, read their own
        local a, b = PeerNode:create(), PeerNode:create()
        a.x, b.x = "a", "b"
        assert(a.x == "a" and b.x == "b")
    )"));
}

TEST_F(PeerLookup, TheirClassIsAsBefore) {
    LogCapture log;
    ASSERT_EQ("", runScript(R"(
        withPeer = PeerNode:create()
        withPeer.x = 1
        assert(getmetatable(withPeer) == PeerNode and tolua.type(withPeer) == "PeerNode")
        assert(debug.getmetatable(withPeer) ~= debug.getmetatable(PeerNode:create()))
        assert(tolua.type(tolua.cast(withPeer, "engine.Node")) == "engine.Node")
        assert(withPeer == withPeer and withPeer ~= PeerNode:create())
        -- a box read by a wrapper of another class is refused, naming the object's class
        assert(engine.ProgressTimer.getPercentage(withPeer) == 0)
        -- an event written raw into the class afterwards is seen
        rawset(PeerNode, "__len", function() return 7 end)
        assert(#withPeer == 7)
        rawset(PeerNode, "__len", nil)
    )"));
    EXPECT_EQ(1, log.count("getPercentage: argument 1 is of class PeerNode, which it does not take; ignored"));
    lua_State* L = testing_support::scriptState();
    lua_getglobal(L, "withPeer");
    const int object = lua_gettop(L);  // the library's tests take an absolute index
    EXPECT_TRUE(isObjectOf(L, object, "PeerNode"));
    EXPECT_TRUE(isObjectOf(L, object, "engine.Node"));
    EXPECT_FALSE(isObjectOf(L, object, "engine.ProgressTimer"));
    EXPECT_NE(nullptr, toObject<engine::Node>(L, object));
    lua_pop(L, 1);
    EXPECT_EQ("", runScript("withPeer = nil"));
}

// Their own metatables are named for the library's type tests while they are in use, and
// no longer once the peer is taken away or the object is collected; the class's collector
// still runs on them.
TEST_F(PeerLookup, OwnMetatablesGoWithThePeerOrTheObject) {
    EXPECT_EQ("", runScript(R"(
        collectgarbage() collectgarbage()
        local before = namedMetatables()
        local kept = PeerNode:create()
        kept:retain()
        kept.x = 1
        assert(namedMetatables() == before + 1)
        tolua.setpeer(kept, {x = 2})
        assert(namedMetatables() == before + 1 and kept.x == 2)
        tolua.setpeer(kept, nil)
        assert(namedMetatables() == before and kept:name() == "native name")
        kept:release()
        local collected, gc = 0, rawget(PeerNode, "__gc")
        rawset(PeerNode, "__gc", function(o) collected = collected + 1 return gc(o) end)
        for i = 1, 50 do
          local o = PeerNode:create()
          if i % 2 == 0 then o.x = i end
        end
        assert(namedMetatables() == before + 25)
        collectgarbage() collectgarbage()
        rawset(PeerNode, "__gc", gc)
        assert(namedMetatables() == before, namedMetatables() - before)
        assert(collected >= 50, collected)
    )"));
}

// A class that gains a property after its objects have peers reads it on them, as the
// library's lookup does, once the classes are flattened again.
TEST_F(PeerLookup, AClassThatGainsAPropertyReadsItOnObjectsWithPeers) {
    ASSERT_EQ("", runScript(R"(
        grown = PeerGrow:create()
        grown:retain()
        grown:setTag(3)
        grown.x = 1
        assert(grown.size == nil and debug.getmetatable(grown) ~= PeerGrow)
    )"));
    lua_State* L = testing_support::scriptState();
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_beginmodule(L, "PeerGrow");
    tolua_variable(L, "size", PeerGrow_size, nullptr);
    tolua_endmodule(L);
    tolua_endmodule(L);
    ASSERT_TRUE(flattenClasses(L));
    EXPECT_EQ("", runScript(R"(
        assert(grown.size == 3 and grown.x == 1 and grown:getPositionX() == 0)
        grown.size2 = 4
        local fresh = PeerGrow:create()
        assert(grown.size2 == 4 and fresh.size == fresh:getTag())
        grown:release()
        grown = nil
    )"));
}

}  // namespace
