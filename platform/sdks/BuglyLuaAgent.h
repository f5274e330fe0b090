// Stand-in of the crash-reporting SDK's script agent: hooks the script engine's error
// handler so that every script error is also counted as a report. Main thread.
#pragma once

namespace engine {
class LuaEngine;
}

class BuglyLuaAgent {
public:
    static void registerLuaExceptionHandler(engine::LuaEngine* engine);
    static int reportedErrors();
};
