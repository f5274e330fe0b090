// Cost of one script call into the engine and the game beside a Lua method of a plain
// table, paired in one process: an engine method on its own class, the same method found
// through the class chain (an engine class and a game class derived from the node), a game
// class's own method (setTimeScale), a native and a script method of a class made in
// script over a node, and a plain singleton's method. Each runs interpreted
// (the JIT off) and with the JIT on, as the game runs, against the plain method called
// interpreted (compiled, its call would vanish altogether). Single thread.
#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ExampleSkeletons.h"
#include "app/lua_game_luabinding.h"
#include "engine/io/FileUtils.h"
#include "engine/io/ZipWriter.h"
#include "engine/script/LuaEngine.h"

namespace {

const int kCallsPerLoop = 20000;

// The generated "hero" as a packaged skeleton file in a folder of its own, on the search
// paths, removed at exit; "" when it can not be written.
struct HeroFolder {
    std::string dir;
    HeroFolder() {
        char pattern[] = "/tmp/valdor-callbench-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir = pattern;
        engine::FileUtils::createDirectories(dir + "/ske");
        skelgen::SkeletonExport hero = skelgen::hero();
        auto zip = engine::ZipWriter::create(dir + "/ske/hero");
        bool ok = zip && zip->add("atlas", hero.atlas) && zip->add("json", hero.json);
        for (const auto& page : hero.pages) ok = ok && zip->add(page.first, page.second.data(), page.second.size());
        if (!ok || !zip->close()) return;
        engine::FileUtils::getInstance()->addSearchPath(dir, true);
    }
    ~HeroFolder() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

const std::string& heroFolder() {
    static const HeroFolder folder;
    return folder.dir;
}

lua_State* state() {
    static lua_State* L = [] {
        lua_State* s = engine::LuaEngine::getInstance()->getLuaStack()->getLuaState();
        luaopen_game_luabinding(s);
        return s;
    }();
    return L;
}

// A function running `body` n times in one Lua loop, in the registry; LUA_NOREF with the
// error on the stack when the text does not run. `interpreted` keeps the JIT off the
// text's functions.
int loopFunction(lua_State* L, const std::string& setup, const char* body, bool interpreted) {
    std::string code = setup + "\nreturn function(n) for i = 1, n do " + body + " end end";
    if (luaL_loadstring(L, code.c_str())) return LUA_NOREF;
    if (interpreted) {
        lua_getglobal(L, "jit");
        lua_getfield(L, -1, "off");
        lua_pushvalue(L, -3);
        lua_pushboolean(L, 1);
        lua_call(L, 2, 0);
        lua_pop(L, 1);
    }
    if (lua_pcall(L, 0, 1, 0)) return LUA_NOREF;
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

double timeLoop(lua_State* L, int fn) {
    auto start = std::chrono::steady_clock::now();
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    lua_pushinteger(L, kCallsPerLoop);
    lua_call(L, 1, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* const kPlainSetup =
    "local T = {} T.__index = T function T.getX(self) return self.x end obj = setmetatable({x = 1}, T)";
const char* const kYardstickSetup =
    "local T = {} T.__index = T function T.getX(self) return self.x end yardstick = setmetatable({x = 1}, T)";

// Times `body` and the plain table's method in turn, each iteration, so that both see the
// same machine; reports the body's time per call and its ratio to the plain method's. The
// plain method always runs interpreted, so that its call is really made; the body runs
// with the JIT off or on.
void pairedWithPlain(benchmark::State& st, bool jit, const std::string& setup, const char* body) {
    lua_State* L = state();
    luaL_dostring(L, jit ? "jit.on() jit.flush()" : "jit.off() jit.flush()");
    int fn = loopFunction(L, setup, body, false);
    int plain = fn == LUA_NOREF ? LUA_NOREF : loopFunction(L, kYardstickSetup, "yardstick:getX()", true);
    if (plain == LUA_NOREF) {
        st.SkipWithError(lua_tostring(L, -1));
        lua_pop(L, 1);
        return;
    }
    timeLoop(L, fn);
    timeLoop(L, plain);
    double bodySeconds = 0, plainSeconds = 0;
    for (auto _ : st) {
        double seconds = timeLoop(L, fn);
        st.SetIterationTime(seconds);
        bodySeconds += seconds;
        plainSeconds += timeLoop(L, plain);
    }
    const double calls = static_cast<double>(st.iterations()) * kCallsPerLoop;
    st.counters["ns_per_call"] = bodySeconds / calls * 1e9;
    st.counters["plain_ns"] = plainSeconds / calls * 1e9;
    st.counters["ratio_to_plain"] = bodySeconds / plainSeconds;
    luaL_unref(L, LUA_REGISTRYINDEX, fn);
    luaL_unref(L, LUA_REGISTRYINDEX, plain);
    luaL_dostring(L, "jit.on()");
}

// An animation node of the game, a class derived from the engine's node.
std::string animationSetup() {
    if (heroFolder().empty()) return "error('can not write the generated skeleton')";
    return "obj = valdor.CAnimation:create('hero') assert(obj, 'no animation node') obj:retain()";
}

void PlainTableMethod(benchmark::State& st, bool jit) { pairedWithPlain(st, jit, kPlainSetup, "obj:getX()"); }
void NodeOwnMethod(benchmark::State& st, bool jit) {
    pairedWithPlain(st, jit, "obj = engine.Node:create() obj:retain()", "obj:getPositionX()");
}
void EngineInheritedMethod(benchmark::State& st, bool jit) {
    pairedWithPlain(st, jit, "obj = engine.ProgressTimer:create() obj:retain()", "obj:getPositionX()");
}
void GameInheritedMethod(benchmark::State& st, bool jit) {
    pairedWithPlain(st, jit, animationSetup(), "obj:getPositionX()");
}
void GameOwnMethod(benchmark::State& st, bool jit) { pairedWithPlain(st, jit, animationSetup(), "obj:setTimeScale(1)"); }
// A class made in script over a native node, as the game's class helpers make one: its
// methods sit in a table behind the node's peer table.
const char* const kScriptClassSetup =
    "local Hero = {} function Hero:hop() return 1 end "
    "obj = engine.ProgressTimer:create() obj:retain() tolua.setpeer(obj, setmetatable({}, {__index = Hero}))";
void ScriptClassNativeMethod(benchmark::State& st, bool jit) {
    pairedWithPlain(st, jit, kScriptClassSetup, "obj:getPositionX()");
}
void ScriptClassScriptMethod(benchmark::State& st, bool jit) { pairedWithPlain(st, jit, kScriptClassSetup, "obj:hop()"); }
void PlainSingletonMethod(benchmark::State& st, bool jit) {
    pairedWithPlain(st, jit, "obj = valdor.CGameConfig:getInstance()", "obj:GetString('k')");
}

#define VALDOR_CALL_BENCH(name)                                                 \
    BENCHMARK_CAPTURE(name, interpreted, false)->UseManualTime()->Unit(benchmark::kMicrosecond); \
    BENCHMARK_CAPTURE(name, jit, true)->UseManualTime()->Unit(benchmark::kMicrosecond)

VALDOR_CALL_BENCH(PlainTableMethod);
VALDOR_CALL_BENCH(NodeOwnMethod);
VALDOR_CALL_BENCH(EngineInheritedMethod);
VALDOR_CALL_BENCH(GameInheritedMethod);
VALDOR_CALL_BENCH(GameOwnMethod);
VALDOR_CALL_BENCH(ScriptClassNativeMethod);
VALDOR_CALL_BENCH(ScriptClassScriptMethod);
VALDOR_CALL_BENCH(PlainSingletonMethod);

}  // namespace

BENCHMARK_MAIN();
