// What the engine core asks of the installed script engine, so that base code can run
// script texts without knowing Lua. The manager holds the current engine.
// Main thread only.
#pragma once

namespace engine {

class Ref;

class ScriptEngineProtocol {
public:
    virtual ~ScriptEngineProtocol() = default;
    // Runs a script text; returns 0 on success.
    virtual int executeString(const char* code) = 0;
};

class ScriptEngineManager {
public:
    static ScriptEngineManager* getInstance();
    void setScriptEngine(ScriptEngineProtocol* engine) { _engine = engine; }
    ScriptEngineProtocol* getScriptEngine() const { return _engine; }

private:
    ScriptEngineProtocol* _engine = nullptr;  // not owned
};

}  // namespace engine
