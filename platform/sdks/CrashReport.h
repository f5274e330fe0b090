// Start-up stand-in of the crash-reporting SDK: remembers its application identifier and
// logs the call. Main thread.
#pragma once

#include <string>

class CrashReport {
public:
    static void initCrashReport(const char* appId, bool isDebug);
    static bool isInitialized();
    static const std::string& appId();
};
