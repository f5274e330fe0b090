// The endpoint list's text form.
#include "im/GotyeConfig.h"

#include <cstdlib>

namespace gotyeapi {

// Entries gather in `parsed` and reach `out` only once the whole list is valid; what `out` already
// held stays in front.
bool GotyeConfig::parseEndpoints(const std::string& list, std::vector<GotyeEndpoint>& out) {
    std::vector<GotyeEndpoint> parsed;
    size_t start = 0;
    // The `<=` gives a trailing comma one more, empty entry: for "a:1," `start` becomes 4, the
    // size, and the empty entry fails the list.
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string entry = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // The last colon splits, so "[::1]:5222" gives "[::1]" and "5222"; the brackets come off
        // below.
        const size_t colon = entry.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == entry.size()) return false;
        GotyeEndpoint e;
        e.host = entry.substr(0, colon);
        if (e.host.size() > 2 && e.host.front() == '[' && e.host.back() == ']') e.host = e.host.substr(1, e.host.size() - 2);
        const std::string port = entry.substr(colon + 1);
        char* end = nullptr;
        const long value = strtol(port.c_str(), &end, 10);
        // A port too large for strtol comes back as LONG_MAX and fails the range check.
        if (*end || value <= 0 || value >= 65536 || e.host.find_first_of("[]") != std::string::npos) return false;
        e.port = static_cast<int>(value);
        parsed.push_back(e);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parsed.empty()) return false;
    out.insert(out.end(), parsed.begin(), parsed.end());
    return true;
}

}  // namespace gotyeapi
