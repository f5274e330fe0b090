// The platform log: Android's logging calls, written to stderr on the desktop.
// One line per call, "P/tag: text" with Android's priority letters. Thread-safe.
#pragma once

enum android_LogPriority {
    ANDROID_LOG_UNKNOWN = 0,
    ANDROID_LOG_DEFAULT,
    ANDROID_LOG_VERBOSE,
    ANDROID_LOG_DEBUG,
    ANDROID_LOG_INFO,
    ANDROID_LOG_WARN,
    ANDROID_LOG_ERROR,
    ANDROID_LOG_FATAL,
    ANDROID_LOG_SILENT,
};

extern "C" {
int __android_log_write(int prio, const char* tag, const char* text);
int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
}

namespace android {
// Receives every line as written (without the newline); tests use it to read the log.
using LogSink = void (*)(int prio, const char* tag, const char* text, void* user);
// Replaces the sink. Returns once no thread is still inside the old one, so its `user` may
// be destroyed then. Not to be called from inside a sink.
void setLogSink(LogSink sink, void* user);
}  // namespace android
