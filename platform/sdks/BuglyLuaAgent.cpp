// Stand-in of the crash-reporting SDK's script agent. Main thread.
#include "sdks/BuglyLuaAgent.h"

#include "engine/base/Log.h"
#include "engine/script/LuaEngine.h"

namespace {
// Counts script errors through an observer on the engine's Lua stack; the count is process-wide,
// and the log line carries that number, not the error's message.
int g_reported = 0;
}

void BuglyLuaAgent::registerLuaExceptionHandler(engine::LuaEngine* engine) {
    if (!engine) return;
    engine->getLuaStack()->setErrorObserver([](const std::string&) {
        ++g_reported;
        engine::log(engine::LogLevel::Warn, "CrashReport", "script error reported (%d)", g_reported);
    });
}

int BuglyLuaAgent::reportedErrors() { return g_reported; }
