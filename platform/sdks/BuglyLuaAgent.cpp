// Stand-in of the crash-reporting SDK's script agent. Main thread.
#include "sdks/BuglyLuaAgent.h"

#include "android/Log.h"
#include "engine/script/LuaEngine.h"

namespace {
// Installs an observer on the script stack that counts and logs the errors it is told of, without
// their text; the count is process-wide, and a null engine is ignored.
int g_reported = 0;
}

void BuglyLuaAgent::registerLuaExceptionHandler(engine::LuaEngine* engine) {
    if (!engine) return;
    engine->getLuaStack()->setErrorObserver([](const std::string&) {
        ++g_reported;
        __android_log_print(ANDROID_LOG_WARN, "CrashReport", "script error reported (%d)", g_reported);
    });
}

int BuglyLuaAgent::reportedErrors() { return g_reported; }
