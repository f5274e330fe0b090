// The process-wide Lua script engine: owns the script stack and answers the engine core's
// script calls. Created on first request, lives for the process. Main thread only.
#pragma once

#include <memory>

#include "engine/base/ScriptEngineProtocol.h"
#include "engine/script/LuaStack.h"

namespace engine {

class LuaEngine : public ScriptEngineProtocol {
public:
    static LuaEngine* getInstance();
    // The engine if there is one; never makes one.
    static LuaEngine* existing();
    // Closes the state (tests and host shutdown); the next getInstance() makes a new one.
    static void destroyInstance();

    LuaStack* getLuaStack() const { return _stack.get(); }

    int executeString(const char* code) override;

private:
    LuaEngine();
    std::unique_ptr<LuaStack> _stack;
};

}  // namespace engine
