// Script listeners and native handlers of a native object. Main thread only: events from
// workers reach it through the scheduler's main-thread queue.
#include "app/LuaDelegate.h"

#include "engine/base/Log.h"

// Routes named events between native code and scripts through two separate maps. CallLua wraps its
// data in a table and passes it to the script listener of that name, while dispatchEvent hands
// text to a native handler and returns its integer. Destruction drops both sets.
LuaDelegate::~LuaDelegate() { FinalCleanUp(); }

int LuaDelegate::RegLuaListener(const char* name, engine::ScriptHandler handler) {
    engine::log("RegLuaListener");
    std::string key = name ? name : "";
    if (m_luaListeners.count(key)) return 1;
    m_luaListeners[key] = std::move(handler);
    return 0;
}

bool LuaDelegate::hasListener(const char* name) { return m_luaListeners.count(name ? name : "") != 0; }

void LuaDelegate::CallLua(const char* name, engine::ScriptValueMap& payload) {
    auto it = m_luaListeners.find(name ? name : "");
    // An event without a listener is silently dropped.
    if (it == m_luaListeners.end()) return;
    // Written into the caller's own table, replacing any "name" entry it had.
    payload["name"] = engine::ScriptValue(name);
    it->second.call({engine::ScriptValue(payload)});
}

void LuaDelegate::CallLua(const char* name, const char* text) {
    engine::ScriptValueMap payload;
    payload["data"] = engine::ScriptValue(text ? text : "");
    CallLua(name, payload);
}

void LuaDelegate::CallLua(const char* name, int value) {
    engine::ScriptValueMap payload;
    payload["intValue"] = engine::ScriptValue(value);
    CallLua(name, payload);
}

void LuaDelegate::RegBattleListener(const char* name, NativeHandler handler) {
    // A second registration replaces the first, unlike RegLuaListener, which keeps the first.
    m_battleListeners[name ? name : ""] = handler;
}

void LuaDelegate::RemoveBattleListener(const char* name) { m_battleListeners.erase(name ? name : ""); }

int LuaDelegate::dispatchEvent(const char* name, const std::string& data) {
    auto it = m_battleListeners.find(name ? name : "");
    // A handler may return 2 as well, so this result alone does not prove that none was
    // registered.
    if (it == m_battleListeners.end()) return 2;
    return it->second(data);
}

void LuaDelegate::FinalCleanUp() {
    m_battleListeners.clear();
    m_luaListeners.clear();
}
