// In-process script harness. Main thread of the test.
#include "support/ScriptHarness.h"

#include "app/GameSecrets.h"
#include "app/lua_game_luabinding.h"
#include "engine/base/ScriptEngineProtocol.h"
#include "engine/script/LuaEngine.h"
#include "engine/script/LuaArgs.h"

namespace testing_support {

namespace {
// Written by the stack's error observer and read by runScript().
std::string g_lastError;

// The first call installs the engine, keys, observer and bindings; later calls only fetch the
// stack. Tests in one process therefore share that setup.
engine::LuaStack* stack() {
    static bool ready = false;
    engine::LuaEngine* luaEngine = engine::LuaEngine::getInstance();
    if (!ready) {
        ready = true;
        engine::ScriptEngineManager::getInstance()->setScriptEngine(luaEngine);
        engine::LuaStack* s = luaEngine->getLuaStack();
        // The same key and sign that encryptContent() in TestSupport.cpp encrypts with.
        s->setXXTEAKeyAndSign(game::xxteaKey().data(), static_cast<int>(game::xxteaKey().size()),
                              game::xxteaSign().data(), static_cast<int>(game::xxteaSign().size()));
        s->setErrorObserver([](const std::string& text) { g_lastError = text; });
        luaopen_game_luabinding(s->getLuaState());
    }
    return luaEngine->getLuaStack();
}
}  // namespace

lua_State* scriptState() { return stack()->getLuaState(); }

std::string runScript(const std::string& code) {
    engine::LuaStack* s = stack();
    // An error left by an earlier script must not be reported for this one.
    g_lastError.clear();
    if (s->executeString(code.c_str()) == 0) return std::string();
    // A failure that gave the observer no text still needs a non-empty result, since "" means
    // success.
    return g_lastError.empty() ? std::string("script failed") : g_lastError;
}

// The outer module, with no name, is the global table and the inner one is the class. Each
// beginmodule needs its own endmodule to leave the Lua stack balanced.
void registerClass(lua_State* L, const char* name, const char* base,
                   std::initializer_list<std::pair<const char*, ScriptFunction>> functions) {
    tolua_usertype(L, name);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_cclass(L, name, name, base, nullptr);
    tolua_beginmodule(L, name);
    for (const auto& f : functions) tolua_function(L, f.first, f.second);
    tolua_endmodule(L);
    tolua_endmodule(L);
}

}  // namespace testing_support
