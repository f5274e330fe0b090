// The platform log: formats, then writes each line to stderr in one call under a lock,
// so lines from worker threads never interleave. Any thread.
#include "android/Log.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace {
std::mutex g_logMutex;  // guards stderr writes, the sink, and g_sinkCalls
android::LogSink g_sink = nullptr;
void* g_sinkUser = nullptr;
// Calls into the sink in progress; the sink runs outside the lock, so a replacement waits
// for these to end before the old sink's owner may go.
int g_sinkCalls = 0;
std::condition_variable g_sinkIdle;

char priorityLetter(int prio) {
    switch (prio) {
        case ANDROID_LOG_VERBOSE: return 'V';
        case ANDROID_LOG_DEBUG: return 'D';
        case ANDROID_LOG_INFO: return 'I';
        case ANDROID_LOG_WARN: return 'W';
        case ANDROID_LOG_ERROR: return 'E';
        case ANDROID_LOG_FATAL: return 'F';
        default: return 'D';
    }
}
}  // namespace

namespace android {
void setLogSink(LogSink sink, void* user) {
    std::unique_lock<std::mutex> lock(g_logMutex);
    g_sink = sink;
    g_sinkUser = user;
    g_sinkIdle.wait(lock, [] { return g_sinkCalls == 0; });
}
}  // namespace android

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
    if (!tag) tag = "";
    if (!text) text = "";
    std::string line;
    line.reserve(std::char_traits<char>::length(text) + 16);
    line += priorityLetter(prio);
    line += '/';
    line += tag;
    line += ": ";
    line += text;
    // A message that already ends with a newline keeps a single one.
    if (line.empty() || line.back() != '\n') line += '\n';
    android::LogSink sink;
    void* user;
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        fwrite(line.data(), 1, line.size(), stderr);
        sink = g_sink;
        user = g_sinkUser;
        if (sink) ++g_sinkCalls;
    }
    if (sink) {
        std::string bare(text);
        if (!bare.empty() && bare.back() == '\n') bare.pop_back();
        sink(prio, tag, bare.c_str(), user);
        std::lock_guard<std::mutex> lock(g_logMutex);
        if (--g_sinkCalls == 0) g_sinkIdle.notify_all();
    }
    return 1;
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    char small[1024];
    int n = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        return __android_log_write(prio, tag, "");
    }
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(ap2);
        return __android_log_write(prio, tag, small);
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&big[0], big.size(), fmt, ap2);
    va_end(ap2);
    big.resize(static_cast<size_t>(n));
    return __android_log_write(prio, tag, big.c_str());
}
