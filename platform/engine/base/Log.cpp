// The engine's log and debug console. The console keeps the last lines in a ring
// guarded by its mutex. Any thread.
#include "engine/base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

#include "android/Log.h"

namespace engine {

// Two separate outlets for text. Both log() overloads format their arguments in write() and pass
// the result to Android's log, while Console keeps plain lines in memory for recentLines() to copy
// out. Neither feeds the other, so a line logged here does not show up in the console.
const char* const kLogTag = "engine";

namespace {
constexpr size_t kConsoleLines = 256;
std::mutex g_consoleMutex;  // guards g_consoleLines
std::deque<std::string> g_consoleLines;
}  // namespace

static_assert(static_cast<int>(LogLevel::Verbose) == ANDROID_LOG_VERBOSE &&
                  static_cast<int>(LogLevel::Fatal) == ANDROID_LOG_FATAL,
              "log levels are the device log's priorities");

namespace {
void write(LogLevel level, const char* tag, const char* format, va_list ap) {
    char buffer[16 * 1024];
    // A longer message is cut to 16383 bytes plus the terminator. The buffer is on the caller's
    // stack, so no lock is needed, but the calling thread must have 16 KB to spare.
    vsnprintf(buffer, sizeof buffer, format, ap);
    __android_log_write(static_cast<int>(level), tag, buffer);
}
}  // namespace

void log(LogLevel level, const char* tag, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    write(level, tag, format, ap);
    va_end(ap);
}

void log(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    write(LogLevel::Debug, kLogTag, format, ap);
    va_end(ap);
}

Console* Console::getInstance() {
    static Console console;
    return &console;
}

void Console::log(const char* text) {
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    g_consoleLines.emplace_back(text ? text : "");
    // Each call adds one line, so one pop is enough to keep the bound: the 257th line pushes out
    // the first.
    if (g_consoleLines.size() > kConsoleLines) g_consoleLines.pop_front();
}

std::vector<std::string> Console::recentLines() const {
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    return std::vector<std::string>(g_consoleLines.begin(), g_consoleLines.end());
}

}  // namespace engine
