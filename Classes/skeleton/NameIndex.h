// A skeleton's bones or slots by name, for the skeleton JSON reader. Holds views of names
// the skeleton data owns, so it lives no longer than that data; the reading thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace skeleton_json {

// Filled in reading order: a lookup finds the first part of a name, as a search in order
// would, without the search.
class NameIndex {
public:
    void add(const std::string& name, int index);
    // The index of the first part named `name`; -1 when there is none.
    int find(const char* name) const;

private:
    std::unordered_map<std::string_view, int> _indices;  // views of the parts' own names
};

}  // namespace skeleton_json
