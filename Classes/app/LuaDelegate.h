// Base of native classes that talk to scripts both ways: script listeners by event name
// (called with one payload table) and native handlers by command name. Main thread only.
#pragma once

#include <map>
#include <string>

#include "app/CMemFun_t.h"
#include "engine/script/ScriptHandler.h"
#include "engine/script/ScriptValue.h"

class LuaDelegate {
public:
    LuaDelegate() = default;
    ~LuaDelegate();

    // 0 when stored; 1 when the name has a listener already (the new one is dropped).
    int RegLuaListener(const char* name, engine::ScriptHandler handler);
    bool hasListener(const char* name);
    void CallLua(const char* name, engine::ScriptValueMap& payload);
    void CallLua(const char* name, const char* text);
    void CallLua(const char* name, int value);

    void RegBattleListener(const char* name, NativeHandler handler);
    void RemoveBattleListener(const char* name);
    int dispatchEvent(const char* name, const std::string& data);

    void FinalCleanUp();

private:
    std::map<std::string, NativeHandler> m_battleListeners;
    std::map<std::string, engine::ScriptHandler> m_luaListeners;
};
