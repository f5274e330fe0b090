// A skeleton's bones or slots by name, for the skeleton JSON reader. Holds pointers to names
// the skeleton data owns, so it lives no longer than that data; the reading thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skeleton_json {

// Filled in reading order: a lookup finds the first part of a name, as a search in order
// would, without the search. A name ends at its first zero, as the reader's C strings do.
// An open table of a power of two slots, at most half full, hashed by FNV-1a: a lookup
// takes the name's length and hash in one pass over its bytes, where a standard map took a
// strlen, a hash of its own and a division, about three times the instructions for the
// reader's two thousand lookups a load.
class NameIndex {
public:
    void add(const std::string& name, int index);
    // The index of the first part named `name`; -1 when there is none.
    int find(const char* name) const;

private:
    struct Entry {
        const char* name = nullptr;  // the part's own name; null for a free slot
        size_t length = 0;
        uint32_t hash = 0;
        int index = -1;
    };
    // The slot of `name` (`length` bytes, hashed `hash`), else the free slot it would take.
    size_t slotOf(const char* name, size_t length, uint32_t hash) const;
    void grow();

    std::vector<Entry> slots_;
    size_t used_ = 0;
};

}  // namespace skeleton_json
