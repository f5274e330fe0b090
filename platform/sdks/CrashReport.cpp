// Start-up stand-in of the crash-reporting SDK. Main thread.
#include "sdks/CrashReport.h"

#include "android/Log.h"

namespace {
// Keeps the application identifier and a started flag in process-wide variables; calling again
// replaces the identifier.
bool g_initialized = false;
std::string g_appId;
}  // namespace

void CrashReport::initCrashReport(const char* appId, bool isDebug) {
    // A std::string must not be made from a null pointer, so null becomes an empty identifier.
    g_appId = appId ? appId : "";
    g_initialized = true;
    __android_log_print(ANDROID_LOG_INFO, "CrashReport", "initCrashReport %s debug=%d", g_appId.c_str(),
                        isDebug ? 1 : 0);
}

bool CrashReport::isInitialized() { return g_initialized; }
const std::string& CrashReport::appId() { return g_appId; }
