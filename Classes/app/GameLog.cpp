// The game's debug log line: the engine's log at debug level under the engine's tag, and
// the engine's debug console. No state; any thread.
#include "app/GameLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/base/Log.h"

namespace {
constexpr size_t kLogBuffer = 16384;
constexpr size_t kLogFormatLimit = 16381;  // at most 16380 characters and the zero
}  // namespace

void __log(const char* fmt, ...) {
    char buffer[kLogBuffer];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buffer, kLogFormatLimit, fmt ? fmt : "", ap);
    va_end(ap);
    strcat(buffer, "\n");
    engine::log(engine::LogLevel::Debug, engine::kLogTag, "%s", buffer);
    engine::Console::getInstance()->log(buffer);
}

int c_sprintf(char* buffer, unsigned int size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buffer, size, fmt, ap);
    va_end(ap);
    return n;
}
