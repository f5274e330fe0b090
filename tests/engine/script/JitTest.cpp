// LuaJIT's compiler on the CPU the library was built for: it is on, script method calls on
// engine and game objects compile (every class's lookup is one the JIT records), and
// compiled arithmetic rounds as the interpreter's does. Test thread only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
#include <tolua++.h>
}

#include "engine/scene/Node.h"
#include "engine/script/LuaArgs.h"
#include "engine/script/LuaClassIndex.h"
#include "support/ScriptHarness.h"

using testing_support::runScript;

namespace {

// The name LuaJIT gives the CPU this test was compiled for.
const char* expectedArch() {
#if defined(__aarch64__)
    return "arm64";
#elif defined(__x86_64__)
    return "x64";
#else
    return "unknown";
#endif
}

std::string globalText(const char* name) {
    lua_State* L = testing_support::scriptState();
    lua_getglobal(L, name);
    std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(none)";
    lua_pop(L, 1);
    return text;
}

int Unflattened_create(lua_State* L) {
    engine::lua::pushObject(L, engine::Node::create(), "JitUnflattened");
    return 1;
}

// Runs `loop(obj, n)` hot with the trace events recorded. The loop is compiled through the
// lookup when a trace gets back to the loop's head: one that loops, or one that links to
// the root trace it was stitched from (a C method call ends a trace and stitches the next).
// A trace that ends in a return to the interpreter ran into something it cannot record.
const char kTraceLoop[] = R"lua(
function traceLoop(obj)
  local jutil = require("jit.util")
  local function loop(o, n)
    local sum = 0
    for i = 1, n do sum = sum + o:getPositionX() end
    return sum
  end
  local links, aborts = {}, {}
  local function onTrace(what, tr, func, pc, otr, oex)
    if what == "stop" then links[#links + 1] = jutil.traceinfo(tr).linktype end
    if what == "abort" then
      aborts[#aborts + 1] = string.format("error %s (%s) at %s", tostring(otr), tostring(oex),
                                          tostring(jutil.funcinfo(func, pc).loc))
    end
  end
  jit.flush()
  jit.attach(onTrace, "trace")
  obj:setPosition(0.5, 0)
  local ok, sum = pcall(loop, obj, 5000)
  jit.attach(onTrace)
  assert(ok, sum)
  assert(sum == 2500, "the loop read " .. tostring(sum))
  return table.concat(links, " "), table.concat(aborts, "; ")
end
)lua";

struct Traced {
    std::string links, aborts;
    bool closesTheLoop() const {
        return (" " + links + " ").find(" loop ") != std::string::npos ||
               (" " + links + " ").find(" root ") != std::string::npos;
    }
};

Traced traceLoopOn(const std::string& makeObject) {
    EXPECT_EQ("", runScript(std::string(kTraceLoop) + "\ntraceLinks, traceAborts = traceLoop(" + makeObject + ")"));
    return {globalText("traceLinks"), globalText("traceAborts")};
}

}  // namespace

TEST(Jit, IsOnForTheCpuTheLibraryWasBuiltFor) {
    ASSERT_EQ("", runScript("jitOn = tostring((jit.status())) jitArch = jit.arch"));
    EXPECT_EQ("true", globalText("jitOn"));
    EXPECT_EQ(expectedArch(), globalText("jitArch"));
}

TEST(Jit, MethodCallsThroughTheClassLookupCompile) {
    for (const char* make : {"engine.Node:create()", "engine.ProgressTimer:create()"}) {
        const Traced t = traceLoopOn(make);
        EXPECT_TRUE(t.closesTheLoop()) << make << ": traces ending in " << t.links;
        EXPECT_EQ("", t.aborts) << make;
    }
    // The control: a class registered after the lookup was installed resolves through the
    // binding library's C lookup, where the recorder stops.
    lua_State* L = testing_support::scriptState();
    testing_support::registerClass(L, "JitUnflattened", "engine.Node", {{"create", Unflattened_create}});
    const Traced control = traceLoopOn("JitUnflattened:create()");
    EXPECT_FALSE(control.closesTheLoop()) << "traces ending in " << control.links;
}

namespace {

// The classes of a fresh state whose objects still look their names up through the binding
// library's C function, which the recorder cannot follow.
const char kLeftToTheLibrary[] = R"lua(
local registry, left = debug.getregistry(), {}
local common = rawget(registry, "tolua_commonclass")
for name, mt in pairs(registry) do
  if type(name) == "string" and type(mt) == "table" and mt ~= common and rawget(registry, mt) == name then
    local index = rawget(mt, "__index")
    if type(index) == "function" and debug.getinfo(index, "S").what == "C" then left[#left + 1] = name end
  end
end
table.sort(left)
return table.concat(left, " ")
)lua";

}  // namespace

// Installing a class's lookup adds to the registry it is walking; however many classes there
// are, and so wherever the registry grows on the way, every one of them gets the lookup.
TEST(Jit, EveryClassRegisteredBeforeTheLookupGetsIt) {
    for (int classes = 1; classes <= 250; classes += 7) {
        const std::unique_ptr<lua_State, void (*)(lua_State*)> state(luaL_newstate(), lua_close);
        lua_State* L = state.get();
        ASSERT_NE(nullptr, L);
        luaL_openlibs(L);
        tolua_open(L);
        for (int i = 0; i < classes; ++i)
            testing_support::registerClass(L, ("JitMany" + std::to_string(i)).c_str(), "", {});
        ASSERT_TRUE(engine::lua::flattenClasses(L));
        ASSERT_EQ(0, luaL_dostring(L, kLeftToTheLibrary)) << lua_tostring(L, -1);
        EXPECT_STREQ("", lua_tostring(L, -1)) << classes << " classes";
    }
}

namespace {

// Multiply-adds, a square root and a sine, as a battle's damage rolls would chain them.
const char kBattle[] = R"lua(
function battle(n)
  local hp, atk, x = 1000.0, 13.37, 0.1
  for i = 1, n do
    x = x * 1.0000001 + 0.3
    hp = hp - (atk * x + math.sqrt(x)) * 1e-5
    atk = atk * 0.999 + math.sin(i) * 0.5
  end
  return string.format("%a %a %a", hp, atk, x)
end
)lua";

std::string battleInCpp(int n) {
    double hp = 1000.0, atk = 13.37, x = 0.1;
    for (int i = 1; i <= n; ++i) {
        x = x * 1.0000001 + 0.3;
        hp = hp - (atk * x + std::sqrt(x)) * 1e-5;
        atk = atk * 0.999 + std::sin(static_cast<double>(i)) * 0.5;
    }
    char text[128];
    std::snprintf(text, sizeof text, "%a %a %a", hp, atk, x);
    return text;
}

}  // namespace

TEST(Jit, CompiledArithmeticRoundsAsTheInterpreterAndTheLibraryDo) {
    ASSERT_EQ("", runScript(std::string(kBattle) + R"lua(
        local jutil = require("jit.util")
        jit.off() jit.flush()
        interpreted = battle(20000)
        jit.on() jit.flush()
        local loops = 0
        local function onTrace(what, tr) if what == "stop" and jutil.traceinfo(tr).linktype == "loop" then loops = loops + 1 end end
        jit.attach(onTrace, "trace")
        compiled = battle(20000)
        jit.attach(onTrace)
        compiledLoops = tostring(loops)
    )lua"));
    EXPECT_NE("0", globalText("compiledLoops")) << "the loop was not compiled";
    EXPECT_EQ(battleInCpp(20000), globalText("interpreted"));
    EXPECT_EQ(globalText("interpreted"), globalText("compiled"));
}
