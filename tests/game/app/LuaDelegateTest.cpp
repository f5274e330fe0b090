// Script listeners, payload tables and native handlers of LuaDelegate, with real scripts
// receiving the events.
#include <gtest/gtest.h>

#include "app/LuaDelegate.h"
#include "engine/script/LuaArgs.h"
#include "engine/script/LuaEngine.h"
#include "support/ScriptHarness.h"

using testing_support::runScript;

namespace {

// Makes a handler of the global function `name`.
engine::ScriptHandler handlerOf(const char* name) {
    // The function is pushed, read at the top and popped again, so the stack ends as it began. The
    // handler holds a reference of its own, so the pop does not lose the function.
    lua_State* L = testing_support::scriptState();
    lua_getglobal(L, name);
    engine::ScriptHandler handler = engine::lua::toHandler(L, -1);
    lua_pop(L, 1);
    return handler;
}

// Whether the script engine still holds the handler with this id.
bool isHeld(int id) {
    lua_State* L = testing_support::scriptState();
    // Handlers live in a registry table under their id, and a released one reads as nil. Both the
    // table and the value are popped.
    lua_getfield(L, LUA_REGISTRYINDEX, "engine.handlers");
    lua_rawgeti(L, -1, id);
    bool held = !lua_isnil(L, -1);
    lua_pop(L, 2);
    return held;
}

// A CObject can be given to NativeHandler's constructor directly; NotAnObject below has no such
// base and goes through NativeHandler::bind.
class Commands : public CObject {
public:
    int echoLength(const std::string& data) { return static_cast<int>(data.size()); }
};

struct NotAnObject {
    // A starting value other than zero shows that the call reaches this very object: four
    // characters give 100 + 4 = 104.
    int base = 100;
    int add(const std::string& data) { return base + static_cast<int>(data.size()); }
};

TEST(LuaDelegate, FirstListenerOfANameStays) {
    ASSERT_EQ("", runScript(R"(
        got = {}
        function f(e) got[#got + 1] = "f:" .. e.name .. ":" .. e.intValue end
        function g(e) got[#got + 1] = "g" end
    )"));
    LuaDelegate delegate;
    // 0 means registered, and 1 means the name was already taken and the new handler was not
    // installed.
    EXPECT_EQ(0, delegate.RegLuaListener("Error", handlerOf("f")));
    EXPECT_EQ(1, delegate.RegLuaListener("Error", handlerOf("g")));
    EXPECT_TRUE(delegate.hasListener("Error"));
    EXPECT_FALSE(delegate.hasListener("Complete"));
    delegate.CallLua("Error", 7);
    delegate.CallLua("Complete", "ignored");  // no listener: dropped
    EXPECT_EQ("", runScript(R"(assert(#got == 1 and got[1] == "f:Error:7", table.concat(got, ",")))"));
}

TEST(LuaDelegate, PayloadTables) {
    ASSERT_EQ("", runScript(R"(
        last = nil
        function keep(e) last = e end
    )"));
    LuaDelegate delegate;
    delegate.RegLuaListener("Download", handlerOf("keep"));
    delegate.RegLuaListener("Start", handlerOf("keep"));

    // The cast chooses the text overload of CallLua, as a bare nullptr would not name one type. A
    // null text reaches the script as an empty string, not as nil.
    delegate.CallLua("Download", static_cast<const char*>(nullptr));
    EXPECT_EQ("", runScript(R"(assert(last.name == "Download" and last.data == "" and last.intValue == nil))"));

    engine::ScriptValueMap payload;
    // The event's name overrides a "name" entry in the payload, so a listener can rely on e.name.
    payload["name"] = engine::ScriptValue("wrong");
    payload["FileTotal"] = engine::ScriptValue(3);
    // One half is exact both as a float and as a Lua number, so the script can compare it with ==.
    payload["ratio"] = engine::ScriptValue(0.5f);
    payload["done"] = engine::ScriptValue(true);
    delegate.CallLua("Start", payload);
    EXPECT_EQ("Start", payload["name"].asString());  // the caller's map gains the name
    EXPECT_EQ("", runScript(R"(
        assert(last.name == "Start", last.name)
        assert(last.FileTotal == 3 and last.ratio == 0.5 and last.done == true)
    )"));
}

TEST(LuaDelegate, ListenerErrorsStayInTheScriptLayer) {
    ASSERT_EQ("", runScript("function broken(e) error('listener failed') end"));
    LuaDelegate delegate;
    delegate.RegLuaListener("Error", handlerOf("broken"));
    delegate.CallLua("Error", 1);  // returns normally
    SUCCEED();
}

TEST(LuaDelegate, NativeCommands) {
    LuaDelegate delegate;
    Commands commands;
    NotAnObject other;
    // 2 is the answer when no command has the name. The texts sent to registered commands have
    // other results, 3 and 104, so the cases cannot be confused.
    EXPECT_EQ(2, delegate.dispatchEvent("length", "abc"));
    delegate.RegBattleListener("length", NativeHandler(&commands, &Commands::echoLength));
    delegate.RegBattleListener("add", NativeHandler::bind(&other, &NotAnObject::add));
    EXPECT_EQ(3, delegate.dispatchEvent("length", "abc"));
    EXPECT_EQ(104, delegate.dispatchEvent("add", "abcd"));
    delegate.RemoveBattleListener("length");
    // Removing an unknown name must leave the other commands alone, which the last call to "add"
    // checks.
    delegate.RemoveBattleListener("never-registered");
    EXPECT_EQ(2, delegate.dispatchEvent("length", "abc"));
    EXPECT_EQ(104, delegate.dispatchEvent("add", "wxyz"));
}

TEST(LuaDelegate, FinalCleanUpRemovesEverything) {
    ASSERT_EQ("", runScript("function h(e) end"));
    LuaDelegate delegate;
    engine::ScriptHandler a = handlerOf("h"), b = handlerOf("h");
    // The ids are copied first, because the handlers are moved into the delegate below and can no
    // longer be asked for them.
    const int ids[] = {a.id(), b.id()};
    EXPECT_TRUE(isHeld(ids[0]) && isHeld(ids[1]));
    delegate.RegLuaListener("A", std::move(a));
    delegate.RegLuaListener("B", std::move(b));
    Commands commands;
    delegate.RegBattleListener("length", NativeHandler(&commands, &Commands::echoLength));
    delegate.FinalCleanUp();
    EXPECT_FALSE(delegate.hasListener("A"));
    EXPECT_FALSE(delegate.hasListener("B"));
    // A command still registered would return 1, the length of "x"; 2 shows that it is gone.
    EXPECT_EQ(2, delegate.dispatchEvent("length", "x"));
    // Forgetting the names is not enough: the script engine must have let go of the functions too,
    // or they would stay in its table for good.
    for (int id : ids) EXPECT_FALSE(isHeld(id));
    EXPECT_EQ(0, delegate.RegLuaListener("A", handlerOf("h")));  // can register again
}

}  // namespace
