// The error lines of one skeleton JSON read, logged or held. The reading thread.
#include "skeleton/ErrorLines.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "engine/base/Log.h"

namespace skeleton_json {

void ErrorLines::write(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    vsnprintf(line.data(), line.size() + 1, format, again);
    va_end(again);
    if (hold_) held_.push_back(std::move(line));
    else engine::log("%s", line.c_str());
}

void ErrorLines::release() {
    for (const std::string& line : held_) engine::log("%s", line.c_str());
    held_.clear();
    hold_ = false;
}

}  // namespace skeleton_json
