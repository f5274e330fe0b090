// The script module's registration and the wrapper conventions, driven by real scripts.
// A probe class registered with the shared helpers echoes what a wrapper would receive.
#include <gtest/gtest.h>

#include "engine/script/LuaArgs.h"
#include "support/ScriptHarness.h"

using namespace engine::lua;
using testing_support::runScript;

namespace {

// Echoes what each reader gives, as a wrapper's native operation would receive it.
int Probe_int(lua_State* L) {
    // The 5 stands in for a missing argument alone: Probe.int(Probe) gives 5, while an explicit
    // nil, a table or "abc" counts as present and gives 0. Fractions are cut towards zero, so 2.9
    // gives 2 and -2.9 gives -2.
    pushInt(L, toInt(L, 2, 5));
    return 1;
}
int Probe_float(lua_State* L) {
    pushNumber(L, toFloat(L, 2));
    return 1;
}
int Probe_bool(lua_State* L) {
    pushBool(L, toBool(L, 2));
    return 1;
}
int Probe_boolDefaultTrue(lua_State* L) {
    // A missing argument takes the default of true here; without that third parameter, as in
    // Probe_bool, it reads as false.
    pushBool(L, toBool(L, 2, true));
    return 1;
}
int Probe_cstring(lua_State* L) {
    // A missing argument or a table gives a null pointer, and the "<null>" text lets a script tell
    // that from an empty string. A number is converted: 12 arrives as "12".
    const char* text = toCString(L, 2);
    pushString(L, text ? text : "<null>");
    return 1;
}
int Probe_string(lua_State* L) {
    // The brackets make an empty result visible: a missing argument or true gives "[]". The
    // std::string carries its length, so the zero byte in "a\0b" does not cut the text short.
    pushString(L, "[" + toString(L, 2) + "]");
    return 1;
}
int Probe_handler(lua_State* L) {
    pushInt(L, toHandler(L, 2).id());
    return 1;
}
// Two overloads under one name: the second tests its arguments exactly and hands
// anything else to the first, which tests nothing.
int Probe_make1(lua_State* L) {
    pushString(L, "first:" + toString(L, 2));
    return 1;
}
int Probe_make2(lua_State* L) {
    // Index 1 must be the class table itself, so the call has to be written Probe:make(...). The
    // true lets the boolean be left out, and isNoObject at index 5 refuses a further argument, so
    // ("hero", "walk") stays here and ("hero", "walk", true, "extra") goes to the first overload.
    if (!(isClassTable(L, 1, "Probe") && isString(L, 2) && isString(L, 3) && isBoolean(L, 4, true) &&
          isNoObject(L, 5)))
        return Probe_make1(L);
    pushString(L, "second:" + toString(L, 2) + "," + toString(L, 3) + "," + (toBool(L, 4) ? "true" : "false"));
    return 1;
}

class BindingConventions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        lua_State* L = testing_support::scriptState();
        // "make" is listed twice, and scripts have to reach Probe_make2: it can fall back to
        // Probe_make1, which has no way back to it.
        testing_support::registerClass(L, "Probe", "",
                                       {{"int", Probe_int},
                                        {"float", Probe_float},
                                        {"bool", Probe_bool},
                                        {"boolDefaultTrue", Probe_boolDefaultTrue},
                                        {"cstring", Probe_cstring},
                                        {"string", Probe_string},
                                        {"handler", Probe_handler},
                                        {"make", Probe_make1},
                                        {"make", Probe_make2}});
    }
};

TEST_F(BindingConventions, ModuleHasEveryClassConstantsAndBases) {
    // tolua.cast changes the class the node is read as without making an object of that class. The
    // functions are therefore looked up but not called, since the native object is still a plain
    // node.
    EXPECT_EQ("", runScript(R"(
        local names = {"ChatGotye", "OrvelMessage", "PathManager", "Audio", "CAnimation",
          "CAnimationInGame", "SkeletonCache", "CVoiceRecorder", "CVoiceReplayer", "PushMessage",
          "LoadingBarFromTo", "ShockMapAction", "CGameConfig", "UpdateEngine", "CNetRequest"}
        for _, n in ipairs(names) do assert(type(valdor[n]) == "table", n) end
        assert(valdor.kCNetRequestMethodGET == 0)
        assert(valdor.kCNetRequestMethodPOST == 1)
        -- objects of a class with an engine base inherit its functions; bare bases give nothing
        local node = engine.Node:create()
        local inherits = {
          {"CAnimation", "addChild", true}, {"UpdateEngine", "setPosition", true},
          {"SkeletonCache", "retain", true}, {"LoadingBarFromTo", "retain", true},
          {"ChatGotye", "retain", false}, {"OrvelMessage", "retain", false},
          {"CNetRequest", "retain", false}, {"CGameConfig", "retain", false},
        }
        for _, c in ipairs(inherits) do
          local object = tolua.cast(node, c[1])
          assert((object[c[2]] ~= nil) == c[3], c[1] .. "." .. c[2])
        end
    )"));
}

TEST_F(BindingConventions, ArgumentReaders) {
    // The n field passes a trailing nil as a real argument, because #c[2] is 0 for {nil, n = 1}.
    // Probe itself goes first in the call, which puts the tested value at index 2, where the
    // probes read it.
    EXPECT_EQ("", runScript(R"(
        local cases = {
          {Probe.int, {2.9}, 2}, {Probe.int, {-2.9}, -2}, {Probe.int, {}, 5},
          {Probe.int, {"abc"}, 0}, {Probe.int, {{}}, 0}, {Probe.int, {nil, n = 1}, 0},
          {Probe.float, {0.5}, 0.5}, {Probe.float, {}, 0},
          {Probe.bool, {0}, true}, {Probe.bool, {nil, n = 1}, false}, {Probe.bool, {}, false},
          {Probe.bool, {false}, false}, {Probe.boolDefaultTrue, {}, true},
          {Probe.cstring, {}, "<null>"}, {Probe.cstring, {12}, "12"}, {Probe.cstring, {{}}, "<null>"},
          {Probe.cstring, {"x"}, "x"}, {Probe.string, {}, "[]"}, {Probe.string, {true}, "[]"},
          {Probe.string, {"a\0b"}, "[a\0b]"},
          {Probe.handler, {{}}, 0}, {Probe.handler, {}, 0}, {Probe.handler, {"f"}, 0},
        }
        for i, c in ipairs(cases) do
          local got = c[1](Probe, unpack(c[2], 1, c[2].n or #c[2]))
          assert(got == c[3], "case " .. i .. ": got " .. tostring(got))
        end
        assert(Probe:handler(function() end) > 0)
        local a, b = Probe:handler(print), Probe:handler(print)
        assert(b > a, "a new reference at every call")
    )"));
}

TEST_F(BindingConventions, OverloadDispatch) {
    // The number 3 passes as a string, as Lua numbers convert to text, but 1 does not pass as a
    // boolean. In the last call "hero" sits at index 1, where the class table belongs, so the
    // first overload answers and reads "walk" from index 2.
    EXPECT_EQ("", runScript(R"(
        local cases = {
          {{"hero"}, "first:hero"},
          {{"hero", "walk", true}, "second:hero,walk,true"},
          {{"hero", "walk"}, "second:hero,walk,false"},
          {{"hero", "walk", 1}, "first:hero"},
          {{"hero", "walk", true, "extra"}, "first:hero"},
          {{"hero", 3, true}, "second:hero,3,true"},
        }
        for i, c in ipairs(cases) do
          local got = Probe:make(unpack(c[1]))
          assert(got == c[2], "case " .. i .. ": got " .. tostring(got))
        end
        -- not called on the class table: the exact test fails
        assert(Probe.make("hero", "walk") == "first:walk")
    )"));
}

TEST_F(BindingConventions, GameConfigAndPathManagerFromScripts) {
    // Adding a key again replaces its value. The configuration belongs to the native side:
    // dropping the script's reference and collecting garbage must not lose what was stored.
    EXPECT_EQ("", runScript(R"(
        local config = valdor.CGameConfig:getInstance()
        assert(tolua.type(config) == "CGameConfig")
        assert(config:GetString("binding.absent") == nil)
        assert(config:GetString("binding.absent", "dflt") == "dflt")
        config:AddString("binding.key", "one")
        config:AddString("binding.key", "two")
        assert(config:GetString("binding.key") == "two")
        config:AddString("binding.number", 42)
        assert(config:GetString("binding.number") == "42")
        config = nil
        collectgarbage("collect")
        assert(valdor.CGameConfig:getInstance():GetString("binding.key") == "two")
        assert(valdor.PathManager:CreateDirectory("/nonexistent-parent/child") == false)
        assert(valdor.PathManager:CreateDirectory() == false)
    )"));
}

TEST_F(BindingConventions, ScriptErrorsReachTheHandlerAndNotTheCaller) {
    // runScript returns the error text, or an empty string on success. The second run checks that
    // a failed script leaves the shared state usable.
    std::string error = runScript("local function inner() error('boom') end inner()");
    EXPECT_NE(std::string::npos, error.find("boom"));
    EXPECT_NE(std::string::npos, error.find("stack traceback"));
    EXPECT_EQ("", runScript("assert(true)"));
}

}  // namespace
