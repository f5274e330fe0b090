// Cost of one script call into the engine and the game beside a Lua method of a plain
// table, paired in one process: an engine method on its own class, the same method found
// through the class chain (an engine class and a game class derived from the node), a game
// class's own method (setTimeScale), a native and a script method of a class made in
// script over a node (and of the same reached through tables alone, which the lookup can
// not offer: the floor), and a plain singleton's method. Each runs interpreted
// (the JIT off) and with the JIT on, as the game runs, against the plain method taking the
// same arguments called interpreted (compiled, its call would vanish altogether).
// With --instructions=NAME, runs that call interpreted in a loop of its own instead, for
// callgrind to count (bench/script_call_instructions.sh). Single thread.
#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

const char* const kPlainClass =
    "local T = {} T.__index = T function T.getX(self) return self.x end function T.setX(self, x) self.x = x end ";
const std::string kPlainSetup = std::string(kPlainClass) + "obj = setmetatable({x = 1}, T)";
const std::string kYardstickSetup = std::string(kPlainClass) + "yardstick = setmetatable({x = 1}, T)";
// The plain method for a call without arguments, and for a call with one number.
const char* const kYardstick = "yardstick:getX()";
const char* const kYardstickOneNumber = "yardstick:setX(1)";

// Times `body` and the plain table's method `yardstick` in turn, each iteration, so that
// both see the same machine; reports the body's time per call and its ratio to the plain
// method's. The plain method always runs interpreted, so that its call is really made; the
// body runs with the JIT off or on.
void pairedWithPlain(benchmark::State& st, bool jit, const std::string& setup, const char* body,
                     const char* yardstick = kYardstick) {
    lua_State* L = state();
    luaL_dostring(L, jit ? "jit.on() jit.flush()" : "jit.off() jit.flush()");
    int fn = loopFunction(L, setup, body, false);
    int plain = fn == LUA_NOREF ? LUA_NOREF : loopFunction(L, kYardstickSetup, yardstick, true);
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

// A class made in script over a native node, as the game's class helpers make one: its
// methods sit in a table behind the node's peer table.
const char* const kScriptClassSetup =
    "local Hero = {} function Hero:hop() return 1 end "
    "obj = engine.ProgressTimer:create() obj:retain() tolua.setpeer(obj, setmetatable({}, {__index = Hero}))";

// The same class where no function stands between the object and its methods: the node's
// metatable reads the peer, whose chain ends in the node class's table of methods behind the
// script's class. Not a form the lookup can take, as the script's class table gains a
// metatable and the object loses its class (types and casts); the floor of the one above.
const char* const kScriptClassTablesSetup =
    "local Hero = {} function Hero:hop() return 1 end "
    "local probe = engine.ProgressTimer:create() probe:getPositionX() "
    "setmetatable(Hero, {__index = debug.getmetatable(probe).__index}) "
    "obj = engine.ProgressTimer:create() obj:retain() "
    "debug.setmetatable(obj, {__index = setmetatable({}, {__index = Hero})})";

struct Call {
    const char* name;
    std::string setup;
    const char* body;
    const char* yardstick;
};

const std::vector<Call>& calls() {
    static const std::vector<Call> all = {
        {"PlainTableMethod", kPlainSetup, "obj:getX()", kYardstick},
        {"PlainTableMethodOneNumber", kPlainSetup, "obj:setX(1)", kYardstickOneNumber},
        {"NodeOwnMethod", "obj = engine.Node:create() obj:retain()", "obj:getPositionX()", kYardstick},
        {"EngineInheritedMethod", "obj = engine.ProgressTimer:create() obj:retain()", "obj:getPositionX()", kYardstick},
        {"GameInheritedMethod", animationSetup(), "obj:getPositionX()", kYardstick},
        {"GameOwnMethod", animationSetup(), "obj:setTimeScale(1)", kYardstickOneNumber},
        {"ScriptClassNativeMethod", kScriptClassSetup, "obj:getPositionX()", kYardstick},
        {"ScriptClassScriptMethod", kScriptClassSetup, "obj:hop()", kYardstick},
        {"ScriptClassTablesNativeMethod", kScriptClassTablesSetup, "obj:getPositionX()", kYardstick},
        {"ScriptClassTablesScriptMethod", kScriptClassTablesSetup, "obj:hop()", kYardstick},
        {"PlainSingletonMethod", "obj = valdor.CGameConfig:getInstance()", "obj:GetString('k')", kYardstick},
    };
    return all;
}

// The loop that callgrind counts (--toggle-collect).
__attribute__((noinline)) void countedLoop(lua_State* L, int fn) {
    timeLoop(L, fn);
    asm volatile("" ::: "memory");  // no tail call: callgrind sees the loop end here
}

// With `name` empty, prints the name of each call with its plain method's, and the empty
// loop's ("EmptyLoop"); else runs that call interpreted through countedLoop, after a first
// run that sets up what it touches.
int countInstructions(const std::string& name) {
    std::vector<std::pair<std::string, const Call*>> runs = {{"EmptyLoop", nullptr}};
    for (const Call& call : calls()) runs.emplace_back(call.name, &call);
    for (const auto& run : runs) {
        if (name.empty()) {
            const char* plain = !run.second                                  ? "-"
                                : run.second->yardstick == kYardstickOneNumber ? "PlainTableMethodOneNumber"
                                                                              : "PlainTableMethod";
            std::printf("%s %s\n", run.first.c_str(), plain);
            continue;
        }
        if (run.first != name) continue;
        lua_State* L = state();
        luaL_dostring(L, "jit.off() jit.flush()");
        int fn = run.second ? loopFunction(L, run.second->setup, run.second->body, true)
                            : loopFunction(L, "", "local _ = i", true);
        if (fn == LUA_NOREF) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), lua_tostring(L, -1));
            return 1;
        }
        timeLoop(L, fn);
        countedLoop(L, fn);
        std::printf("%s: %d calls\n", name.c_str(), kCallsPerLoop);
        return 0;
    }
    if (name.empty()) return 0;
    std::fprintf(stderr, "no call named %s\n", name.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--instructions") == 0) return countInstructions("");
        if (std::strncmp(argv[i], "--instructions=", 15) == 0) return countInstructions(argv[i] + 15);
    }
    for (const Call& call : calls()) {
        for (bool jit : {false, true}) {
            std::string name = std::string(call.name) + (jit ? "/jit" : "/interpreted");
            benchmark::RegisterBenchmark(name.c_str(), [&call, jit](benchmark::State& st) {
                pairedWithPlain(st, jit, call.setup, call.body, call.yardstick);
            })->UseManualTime()->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

