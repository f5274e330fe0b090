// The process-wide Lua script engine. Main thread only.
#include "engine/script/LuaEngine.h"

#include "engine/base/Ref.h"

namespace engine {

namespace {
std::unique_ptr<LuaEngine> g_engine;

void onRefDeath(Ref* object) {
    if (g_engine) g_engine->getLuaStack()->forgetObject(object);
}
}  // namespace

LuaEngine* LuaEngine::getInstance() {
    if (!g_engine) {
        g_engine.reset(new LuaEngine());
        setRefDeathHook(onRefDeath);
    }
    return g_engine.get();
}

LuaEngine* LuaEngine::existing() { return g_engine.get(); }

void LuaEngine::destroyInstance() {
    if (!g_engine) return;
    if (ScriptEngineManager::getInstance()->getScriptEngine() == g_engine.get())
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    // Unhook first: an object that dies while the state closes must not reach a stack that is
    // being destroyed. reset() then clears the pointer before it deletes the engine, so existing()
    // gives null during the close and handlers released then leave the dying state alone.
    setRefDeathHook(nullptr);
    g_engine.reset();
}

LuaEngine::LuaEngine() : _stack(new LuaStack()) {}

int LuaEngine::executeString(const char* code) { return _stack->executeString(code); }

}  // namespace engine
