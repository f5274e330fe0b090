// Start-up stand-in of the crash-reporting SDK. Main thread.
#include "sdks/CrashReport.h"

#include "engine/base/Log.h"

namespace {
// Keeps the start-up call's identifier and a flag in process-wide state for later readers.
bool g_initialized = false;
std::string g_appId;
}  // namespace

void CrashReport::initCrashReport(const char* appId, bool isDebug) {
    // Null becomes empty, as a std::string must not be assigned from null.
    g_appId = appId ? appId : "";
    g_initialized = true;
    engine::log(engine::LogLevel::Info, "CrashReport", "initCrashReport %s debug=%d", g_appId.c_str(),
                isDebug ? 1 : 0);
}

bool CrashReport::isInitialized() { return g_initialized; }
const std::string& CrashReport::appId() { return g_appId; }
