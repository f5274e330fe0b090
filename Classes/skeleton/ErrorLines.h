// The error lines of one skeleton JSON read: written to the engine's log as they come, or
// held until the text is known to parse, as a text that does not parse logs that alone.
// Owned by the read; the reading thread.
#pragma once

#include <string>
#include <vector>

namespace skeleton_json {

class ErrorLines {
public:
    explicit ErrorLines(bool hold) : hold_(hold) {}
    // One line, printf-style: logged now, or held.
    void write(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Logs the held lines and writes any later ones as they come.
    void release();
    // Forgets the held lines, for a read started over.
    void clearHeld() { held_.clear(); }

private:
    bool hold_;
    std::vector<std::string> held_;
};

}  // namespace skeleton_json
