// Cost of one script call into the engine beside the same call to a Lua method of a plain
// table: an engine method on its own class, the same method inherited (found through the
// class chain), and a plain singleton's method checked against its script type. Single
// thread.
#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <string>

#include "app/lua_game_luabinding.h"
#include "engine/script/LuaEngine.h"

namespace {

lua_State* state() {
    static lua_State* L = [] {
        lua_State* s = engine::LuaEngine::getInstance()->getLuaStack()->getLuaState();
        luaopen_game_luabinding(s);
        return s;
    }();
    return L;
}

// Runs `body` n times inside one Lua loop, so the loop costs the same in every variant.
void runLoop(benchmark::State& st, const char* setup, const char* body) {
    lua_State* L = state();
    std::string code = std::string(setup) + "\nreturn function(n) for i = 1, n do " + body + " end end";
    if (luaL_loadstring(L, code.c_str()) || lua_pcall(L, 0, 1, 0)) {
        st.SkipWithError(lua_tostring(L, -1));
        return;
    }
    const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    const int n = 10000;
    for (auto _ : st) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
        lua_pushinteger(L, n);
        lua_call(L, 1, 0);
    }
    st.SetItemsProcessed(st.iterations() * n);
    luaL_unref(L, LUA_REGISTRYINDEX, fn);
}

void PlainTableMethod(benchmark::State& st) {
    runLoop(st, "local T = {} T.__index = T function T.getX(self) return self.x end obj = setmetatable({x = 1}, T)",
            "obj:getX()");
}
void NodeOwnMethod(benchmark::State& st) {
    runLoop(st, "obj = engine.Node:create() obj:retain()", "obj:getPositionX()");
}
void InheritedNodeMethod(benchmark::State& st) {
    runLoop(st, "obj = engine.ProgressTimer:create() obj:retain()", "obj:getPositionX()");
}
void PlainSingletonMethod(benchmark::State& st) {
    runLoop(st, "obj = valdor.CGameConfig:getInstance()", "obj:GetString('k')");
}
BENCHMARK(PlainTableMethod);
BENCHMARK(NodeOwnMethod);
BENCHMARK(InheritedNodeMethod);
BENCHMARK(PlainSingletonMethod);

}  // namespace

BENCHMARK_MAIN();
