// Method lookup on script objects once the class chains are flattened, driven by real
// scripts: a module registered after the game's, with classes deriving from the engine's
// node through two levels, an override, an inherited overload, properties, a collector;
// every name on every class read as the binding library's own lookup reads it; peers,
// script-derived classes, casts, exact type tests and the wrong-class line.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/Director.h"
#include "engine/scene/Node.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/script/LuaArgs.h"
#include "engine/script/LuaClassIndex.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"

using namespace engine::lua;
using testing_support::LogCapture;
using testing_support::runScript;

namespace {

class LookupNode : public engine::Node {
public:
    // The creation reference goes to the autorelease pool, so a node that nobody else retains
    // still shows a count of one, as the scripts check, and is let go when the pool is drained.
    static LookupNode* create() {
        auto* node = new LookupNode();
        node->init();
        node->autorelease();
        return node;
    }
};

// Returns the number of Lua results, so a binding function can return this call directly.
int pushText(lua_State* L, const char* text) {
    pushString(L, text);
    return 1;
}
// The native object is a LookupNode whatever the type name says. The test classes therefore differ
// in the script layer alone, and a different answer from two objects can come only from the method
// lookup.
int pushNew(lua_State* L, const char* type) {
    pushObject(L, LookupNode::create(), type);
    return 1;
}
int Base_create(lua_State* L) { return pushNew(L, "LookupBase"); }
int Mid_create(lua_State* L) { return pushNew(L, "LookupMid"); }
int Leaf_create(lua_State* L) { return pushNew(L, "LookupLeaf"); }
int Late_create(lua_State* L) { return pushNew(L, "LookupLate"); }
int Base_name(lua_State* L) { return pushText(L, "base"); }
int Base_over(lua_State* L) { return pushText(L, "base over"); }
// Registered as a function on LookupBase, while Mid_shadow is registered as a property under the
// same name on LookupMid. Reading "shadow" on a leaf must run the property getter, not hand back
// this function.
int Base_shadow(lua_State* L) { return pushText(L, "base function"); }
int Base_prop(lua_State* L) { return pushText(L, "base property"); }
int Base_pick1(lua_State* L) { return pushText(L, "pick1"); }
int Base_pick2(lua_State* L) {
    // Accepts an object of LookupBase or of a class derived from it, a string and an optional
    // boolean, with nothing after them. So leaf:pick("a") and leaf:pick("a", true) stay here,
    // while leaf:pick("a", 1) and leaf:pick({}) go to the first overload.
    if (!(isObjectOf(L, 1, "LookupBase") && isString(L, 2) && isBoolean(L, 3, true) && isNoObject(L, 4)))
        return Base_pick1(L);
    return pushText(L, "pick2");
}
int Plain_create(lua_State* L) { return pushNew(L, "LookupPlain"); }
// LookupPlain does not derive from LookupBase, so Base_pick2 would refuse its objects; this
// version tests for its own class.
int Plain_pick2(lua_State* L) {
    if (!(isObjectOf(L, 1, "LookupPlain") && isString(L, 2) && isNoObject(L, 3))) return Base_pick1(L);
    return pushText(L, "pick2");
}
int Mid_over(lua_State* L) { return pushText(L, "mid over"); }
int Mid_shadow(lua_State* L) { return pushText(L, "mid property"); }
// Shows that the object still converts to its native type after the lookup, rather than merely
// that some function was found.
int Leaf_self(lua_State* L) { return pushText(L, toObject<LookupNode>(L, 1) ? "a lookup node" : "nothing"); }

// A plain class that owns what it pushes: its collector runs when the script drops it.
struct Owned {
    // Counts over the whole process and is not reset between tests, so a test has to compare it
    // with a value read beforehand.
    static int collected;
};
int Owned::collected = 0;
int Owned_make(lua_State* L) {
    // Handing over ownership is what makes the class's collector run for this object once the
    // script has dropped it. The nodes above are pushed without it, their lifetime being governed
    // by reference counts.
    tolua_pushusertype_and_takeownership(L, new Owned(), "LookupOwned");
    return 1;
}
int Owned_collect(lua_State* L) {
    delete static_cast<Owned*>(tolua_tousertype(L, 1, nullptr));
    ++Owned::collected;
    return 0;
}
int Owned_collected(lua_State* L) {
    pushInt(L, Owned::collected);
    return 1;
}

// Leaves the class open, so the functions registered next land in it. A tolua_endmodule must
// follow each call, or the next class would be opened inside this one. Without a collector, the
// class registers nothing to delete its objects.
void openClass(lua_State* L, const char* name, const char* base, lua_CFunction collector = nullptr) {
    tolua_cclass(L, name, name, base, collector);
    tolua_beginmodule(L, name);
}

class ClassLookup : public ::testing::Test {
protected:
    // A module of its own after the game's, flattened again as such a module would be.
    static void SetUpTestSuite() {
        lua_State* L = testing_support::scriptState();
        // The type names have to be known before the classes are declared, because tolua_cclass
        // finds a class's metatable and its base by name.
        for (const char* type : {"LookupBase", "LookupMid", "LookupLeaf", "LookupOwned", "LookupLate", "LookupPlain"})
            tolua_usertype(L, type);
        // A null module name means the global table, which is why the scripts can write LookupLeaf
        // without a prefix.
        tolua_module(L, nullptr, 0);
        tolua_beginmodule(L, nullptr);
        openClass(L, "LookupBase", "engine.Node");
        tolua_function(L, "create", Base_create);
        tolua_function(L, "name", Base_name);
        tolua_function(L, "over", Base_over);
        tolua_function(L, "shadow", Base_shadow);
        tolua_function(L, "pick", Base_pick1);
        // The order matters: registering a name again replaces the function, so scripts reach
        // Base_pick2, which passes what it does not take to Base_pick1. Swapped, the exact
        // overload would never run.
        tolua_function(L, "pick", Base_pick2);
        // With no setter the property can be read but not assigned through the class. Having a
        // property also makes this class and those derived from it differ from LookupPlain, whose
        // objects can read methods through a plain table.
        tolua_variable(L, "prop", Base_prop, nullptr);
        tolua_endmodule(L);
        openClass(L, "LookupMid", "LookupBase");
        tolua_function(L, "create", Mid_create);
        tolua_function(L, "over", Mid_over);
        tolua_variable(L, "shadow", Mid_shadow, nullptr);
        tolua_endmodule(L);
        openClass(L, "LookupLeaf", "LookupMid");
        tolua_function(L, "create", Leaf_create);
        tolua_function(L, "self", Leaf_self);
        tolua_endmodule(L);
        // no properties: its objects without a peer read their methods through a table
        openClass(L, "LookupPlain", "engine.Node");
        tolua_function(L, "create", Plain_create);
        tolua_function(L, "name", Base_name);
        tolua_function(L, "pick", Base_pick1);
        tolua_function(L, "pick", Plain_pick2);
        tolua_endmodule(L);
        openClass(L, "LookupOwned", "", Owned_collect);
        tolua_function(L, "make", Owned_make);
        tolua_function(L, "collected", Owned_collected);
        tolua_endmodule(L);
        tolua_endmodule(L);
        // Covers the classes registered up to this point. It has to come after the modules above
        // are complete and before LookupLate, which is there to test a class the flattening has
        // not seen.
        ASSERT_TRUE(flattenClasses(L));
        // Registered after the last flattening: found through its chain alone.
        tolua_beginmodule(L, nullptr);
        openClass(L, "LookupLate", "LookupLeaf");
        tolua_function(L, "create", Late_create);
        tolua_endmodule(L);
        tolua_endmodule(L);
    }
    // Runs one frame, which drains the autorelease pool, so nodes made by one test do not pile up
    // into the next.
    void TearDown() override { engine::Director::getInstance()->mainLoop(1.0f / 60); }
};

TEST_F(ClassLookup, ObjectsFindTheirClassesAndBasesMethods) {
    // Functions need a call and properties do not: base:shadow() runs the base function, while
    // leaf.shadow is already the text from the middle class's getter. The class table checks near
    // the end make sure that flattening has not copied inherited names into the tables scripts
    // see, where LookupLeaf.name has to stay nil.
    EXPECT_EQ("", runScript(R"(
        local leaf, mid, base = LookupLeaf:create(), LookupMid:create(), LookupBase:create()
        local late = LookupLate:create()
        local cases = {
          {leaf, "name", "base"}, {leaf, "over", "mid over"}, {mid, "over", "mid over"},
          {base, "over", "base over"}, {leaf, "self", "a lookup node"}, {late, "over", "mid over"},
          {late, "name", "base"}, {late, "self", "a lookup node"},
        }
        for i, c in ipairs(cases) do
          local got = c[1][c[2]](c[1])
          assert(got == c[3], "case " .. i .. ": " .. c[2] .. " gave " .. tostring(got))
        end
        -- engine functions two and three classes up, a class function, an inherited overload
        leaf:setPosition(3, 4)
        late:setPosition(3, 4)
        assert(leaf:getPositionX() == 3 and late:getPositionY() == 4)
        assert(leaf:getReferenceCount() == 1)
        assert(leaf:create() ~= leaf and tolua.type(leaf:create()) == "LookupLeaf")
        assert(leaf:pick("a") == "pick2" and leaf:pick("a", true) == "pick2")
        assert(leaf:pick({}) == "pick1" and leaf:pick("a", 1) == "pick1")
        -- properties: the base's, and the middle class's over a base function of that name
        assert(leaf.prop == "base property" and base.prop == "base property")
        assert(leaf.shadow == "mid property" and mid.shadow == "mid property")
        assert(base:shadow() == "base function")
        -- class tables hold what they always held
        assert(LookupLeaf.name == nil and LookupLeaf.getPositionX == nil and engine.Scene.addChild == nil)
        assert(rawget(LookupLeaf, "over") == nil and LookupMid.over ~= nil)
        assert(leaf.absent == nil and leaf[1] == nil)
    )"));
}

// What the binding library's own lookup gives for every name any class can reach, on an
// object of every class, the flattened lookup gives too.
TEST_F(ClassLookup, EveryNameReadsAsTheLibrarysOwnLookupReadsIt) {
    // The library's lookup is found as the upvalue called "index" of the installed __index
    // function. If that variable is renamed, libraryLookup returns nothing, the classes are
    // skipped and no name is compared; the minimum counts at the end turn that into a failure
    // instead of an empty success. The names come from the class tables and their ".get" property
    // tables, up each chain. The peer is taken off after each class so that it cannot answer for
    // the next, and its false entry checks that a false value is not confused with a missing one.
    EXPECT_EQ("", runScript(R"(
        local registry = debug.getregistry()
        local node = LookupLeaf:create()
        local names = {absent = true, [1] = true}
        -- the classes scripts reach through a module (bare types are no classes to cast to)
        local classes = {}
        for _, module in ipairs({_G, engine, valdor}) do
          for _, mt in pairs(module) do
            local name = type(mt) == "table" and registry[mt]
            if type(name) == "string" and registry[name] == mt then
              classes[#classes + 1] = name
              local level = mt
              while level do
                for k in pairs(level) do names[k] = true end
                for k in pairs(rawget(level, ".get") or {}) do names[k] = true end
                level = getmetatable(level)
              end
            end
          end
        end
        -- the library's own lookup, kept by the installed one
        local function libraryLookup(mt)
          local f = rawget(mt, "__index")
          for i = 1, type(f) == "function" and 10 or 0 do
            local name, value = debug.getupvalue(f, i)
            if name == "index" then return value end
          end
        end
        -- each class's object bare, then with a peer that holds some names and finds others
        -- through its metatable
        local peer = setmetatable({name = "peer name", prop = "peer prop"},
                                  {__index = {over = "peer over", getPositionX = false}})
        local compared, differing = 0, {}
        for _, withPeer in ipairs({false, true}) do
          for _, class in ipairs(classes) do
            local library = libraryLookup(registry[class])
            local object = library and tolua.cast(node, class)
            if object and withPeer then tolua.setpeer(object, peer) end
            for k in pairs(object and names or {}) do
              if k ~= "__index" and k ~= "__newindex" then
                compared = compared + 1
                if object[k] ~= library(object, k) then differing[#differing + 1] = class .. "." .. tostring(k) end
              end
            end
            if object then tolua.setpeer(object, nil) end
          end
        end
        assert(#differing == 0, table.concat(differing, " "))
        assert(#classes > 25 and compared > 2000, #classes .. " " .. compared)
    )"));
}

TEST_F(ClassLookup, PeersAndScriptClassesComeFirst) {
    // The first o:over() comes before the peer is set, so the object has already been read through
    // its class and must then switch. The getpeer and getfenv cases write into what they are
    // given, which means an object without a peer must still receive a table of its own there. In
    // Hero, engine.Node.getPositionX(self) names the class directly, because self:getPositionX()
    // would call Hero's function again without end; a position of 2 thus gives 10 * 2 = 20.
    EXPECT_EQ("", runScript(R"(
        local cases = {
          -- how the peer is reached, then what a call of `over` and `name` gives
          {function(o) o.over = function() return "field" end end, "field", "base"},
          {function(o) tolua.setpeer(o, {over = function() return "setpeer" end}) end, "setpeer", "base"},
          {function(o) tolua.getpeer(o).over = function() return "getpeer" end end, "getpeer", "base"},
          {function(o) debug.getfenv(o).name = function() return "getfenv" end end, "mid over", "getfenv"},
          {function(o) debug.setfenv(o, {name = function() return "setfenv" end}) end, "mid over", "setfenv"},
        }
        for i, c in ipairs(cases) do
          local o = LookupLeaf:create()
          assert(o:over() == "mid over")
          c[1](o)
          assert(o:over() == c[2] and o:name() == c[3], "case " .. i .. ": " .. o:over() .. ", " .. o:name())
          assert(o:getPositionX() == 0)
        end
        -- a peer that is no table is refused, as it would crash the process
        local o = LookupLeaf:create()
        for _, bad in ipairs({5, "peer", false, print}) do
          local ok, err = pcall(tolua.setpeer, o, bad)
          assert(not ok and err == "Invalid argument #2 to setpeer: table expected.", tostring(err))
        end
        tolua.setpeer(o, nil)
        assert(o:over() == "mid over")
        o.score = 5
        assert(o.score == 5 and o:over() == "mid over")
        -- a class made in script over a native object, overriding and calling its base
        local Hero = {}
        function Hero:over() return "hero, then " .. LookupMid.over(self) end
        function Hero:getPositionX() return 10 * engine.Node.getPositionX(self) end
        local hero = LookupLeaf:create()
        tolua.setpeer(hero, setmetatable({}, {__index = Hero}))
        hero:setPosition(2, 0)
        assert(hero:over() == "hero, then mid over", hero:over())
        assert(hero:getPositionX() == 20 and hero:name() == "base")
    )"));
}

TEST_F(ClassLookup, CastsTypeTestsAndEventsKeepWorking) {
    LogCapture log;
    // A cast moves the start of the lookup, so asBase:over() gives the base's answer even though
    // the object was made as a LookupLeaf, and asBase.self is nil. Reading the leaf as a progress
    // timer must give 0 and leave it usable as a node, whichever type it was last converted to.
    EXPECT_EQ("", runScript(R"(
        local leaf = LookupLeaf:create()
        local asBase = tolua.cast(leaf, "LookupBase")
        assert(tolua.type(leaf) == "LookupLeaf" and tolua.type(asBase) == "LookupBase")
        assert(asBase:over() == "base over" and asBase.self == nil)
        -- the exact test of an overload accepts a derived object, and refuses a node
        assert(leaf:pick("a") == "pick2" and LookupBase.pick(engine.Node:create(), "a") == "pick1")
        -- one box read as a node, then as a progress timer (refused, logged), then again
        assert(leaf:getPositionX() == 0)
        assert(engine.ProgressTimer.getPercentage(leaf) == 0)
        assert(leaf:getPositionX() == 0 and leaf:self() == "a lookup node")
        assert(leaf == leaf and leaf ~= LookupLeaf:create() and tostring(leaf):find("userdata") == 1)
        -- a collector still runs
        local before = LookupOwned:collected()
        do local owned = LookupOwned:make() end
        collectgarbage() collectgarbage()
        assert(LookupOwned:collected() == before + 1)
        -- assigning to a class table stays refused as it was
        assert(not pcall(function() LookupLeaf.added = 1 end))
    )"));
    // The second count uses just the start of the message: it shows that the overload test on a
    // plain node, which also refuses its argument, writes no such line.
    EXPECT_EQ(1, log.count("getPercentage: argument 1 is of class LookupLeaf, which it does not take; ignored"));
    EXPECT_EQ(1, log.count("argument 1 is of class"));
}

// An object without a peer reads its methods through a table, in a second metatable of
// its class: everything that tells an object's class, or gives it a peer, sees it as before.
TEST_F(ClassLookup, ObjectsReadThroughTheTableKeepTheirClass) {
    // getmetatable must report the class while debug.getmetatable shows the second metatable, so
    // scripts comparing classes notice no difference. Setting a field gives the object a peer,
    // which a lookup through the table alone would miss, and removing the peer must bring the
    // class's methods back. The __len event is set on the class and read through the object, so a
    // raw change has to reach the second metatable too. It is cleared again because the classes
    // are shared by the whole suite.
    EXPECT_EQ("", runScript(R"(
        local plain = LookupPlain:create()
        assert(plain:name() == "base" and plain:getPositionX() == 0)
        assert(debug.getmetatable(plain) ~= LookupPlain, "the object still reads through the lookup function")
        assert(getmetatable(plain) == LookupPlain and tolua.type(plain) == "LookupPlain")
        assert(plain:pick("a") == "pick2" and plain:pick({}) == "pick1")
        local asNode = tolua.cast(plain, "engine.Node")
        assert(asNode.name == nil and tolua.type(tolua.cast(asNode, "LookupPlain")) == "LookupPlain")
        -- a field gives the object a peer, read first from then on; without it, the methods again
        plain.name = function() return "field" end
        assert(plain:name() == "field" and plain:getPositionX() == 0)
        tolua.setpeer(plain, nil)
        assert(plain:name() == "base" and plain.score == nil)
        -- a plain object pushed again is still of its class
        local config = valdor.CGameConfig:getInstance()
        config:AddString("lookup", "kept")
        local again = valdor.CGameConfig:getInstance()
        assert(again == config and tolua.type(again) == "CGameConfig" and again:GetString("lookup") == "kept")
        -- a class with a collector: its object, once called, is still collected
        local before = LookupOwned:collected()
        do local owned = LookupOwned:make() assert(owned:collected() == before) end
        collectgarbage() collectgarbage()
        assert(LookupOwned:collected() == before + 1)
        -- an event set raw on the class afterwards is seen
        rawset(LookupPlain, "__len", function() return 7 end)
        assert(#plain == 7)
        rawset(LookupPlain, "__len", nil)
        -- rawset keeps its own results and errors
        local t = {}
        assert(rawset(t, "a", 1) == t and t.a == 1)
        local ok, err = pcall(rawset, t, "b")
        assert(not ok and err:find("value expected"), tostring(err))
    )"));
}

TEST_F(ClassLookup, FunctionsReplacedLaterAreSeen) {
    // The changes are made on a base and on the object's own class, using rawset because plain
    // assignment to a class table is refused. Setting nil must uncover what lies further up:
    // nothing for "name", and LookupMid's function for "over". The old function is put back
    // because the classes are set up once and later tests call it.
    EXPECT_EQ("", runScript(R"(
        local leaf = LookupLeaf:create()
        local old = LookupBase.name
        rawset(LookupBase, "name", function() return "replaced" end)
        assert(leaf:name() == "replaced")
        rawset(LookupBase, "name", nil)
        assert(leaf.name == nil)
        rawset(LookupBase, "name", old)
        rawset(LookupLeaf, "over", function() return "leaf over" end)
        assert(leaf:over() == "leaf over")
        rawset(LookupLeaf, "over", nil)
        assert(leaf:over() == "mid over")
    )"));
}

}  // namespace
