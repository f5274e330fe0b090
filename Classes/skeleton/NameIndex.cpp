// A skeleton's bones or slots by name, in an open table. Pointers to the data's names; the
// reading thread.
#include "skeleton/NameIndex.h"

#include <cstring>

namespace skeleton_json {

namespace {

// FNV-1a over a name up to its zero, its length taken in the same pass.
inline __attribute__((always_inline)) uint32_t hashOf(const char* name, size_t& length) {
    uint32_t hash = 2166136261u;
    const char* end = name;
    for (; *end; ++end) hash = (hash ^ static_cast<unsigned char>(*end)) * 16777619u;
    length = static_cast<size_t>(end - name);
    return hash;
}

}  // namespace

// Inline in each caller: as a call of its own it cost a lookup about a sixth more.
inline __attribute__((always_inline)) size_t NameIndex::slotOf(const char* name, size_t length, uint32_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Entry& e = slots_[i];
        if (!e.name || (e.hash == hash && e.length == length && std::memcmp(e.name, name, length) == 0)) return i;
    }
}

void NameIndex::add(const std::string& name, int index) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    size_t length;
    const uint32_t hash = hashOf(name.c_str(), length);
    Entry& e = slots_[slotOf(name.c_str(), length, hash)];
    if (e.name) return;  // the first of a name stays
    e = {name.c_str(), length, hash, index};
    ++used_;
}

int NameIndex::find(const char* name) const {
    if (slots_.empty()) return -1;
    size_t length;
    const uint32_t hash = hashOf(name, length);
    const Entry& e = slots_[slotOf(name, length, hash)];
    return e.name ? e.index : -1;
}

void NameIndex::grow() {
    std::vector<Entry> old(slots_.empty() ? 32 : slots_.size() * 2);
    old.swap(slots_);
    for (const Entry& e : old)
        if (e.name) slots_[slotOf(e.name, e.length, e.hash)] = e;  // names distinct: a free slot
}

}  // namespace skeleton_json
