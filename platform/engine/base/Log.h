// The engine's one log call, for the engine and everything built on it: a line at a named
// level under a tag (debug lines under the engine tag by default), and a debug console
// that keeps the most recent lines for tools to read. Any thread.
#pragma once

#include <string>
#include <vector>

namespace engine {

extern const char* const kLogTag;  // "engine"

// The device log's priorities, by name.
enum class LogLevel { Verbose = 2, Debug = 3, Info = 4, Warn = 5, Error = 6, Fatal = 7 };

// One line at `level` under `tag` (printf-style, cut at 16 KB).
void log(LogLevel level, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
// One debug line under the engine's tag.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

class Console {
public:
    static Console* getInstance();
    void log(const char* text);
    std::vector<std::string> recentLines() const;
};

}  // namespace engine
