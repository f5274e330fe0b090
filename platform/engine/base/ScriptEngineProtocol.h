// What the engine core asks of the installed script engine, so that base and scene code
// can call script handlers without knowing Lua. The manager holds the current engine.
// Main thread only.
#pragma once

namespace engine {

class Ref;

class ScriptEngineProtocol {
public:
    virtual ~ScriptEngineProtocol() = default;
    // Runs a scheduled script handler with the elapsed time.
    virtual void executeSchedule(int handler, float dt) = 0;
    // Runs a node's per-frame script handler.
    virtual void executeNodeUpdate(int handler, Ref* node, float dt) = 0;
    // Drops a handler from the reference table.
    virtual void removeScriptHandler(int handler) = 0;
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
