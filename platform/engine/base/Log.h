// The engine's own log: debug lines under the engine tag, and a debug console that
// keeps the most recent lines for tools to read. Any thread.
#pragma once

#include <string>
#include <vector>

namespace engine {

extern const char* const kLogTag;  // "engine"

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

class Console {
public:
    static Console* getInstance();
    void log(const char* text);
    std::vector<std::string> recentLines() const;
};

}  // namespace engine
