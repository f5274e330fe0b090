// A skeleton's bones or slots by name, in an open table. Pointers to the data's names; the
// reading thread.
#include "skeleton/NameIndex.h"

#include <cstring>

namespace skeleton_json {

namespace {

constexpr uint32_t kFnvBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

}  // namespace

void NameIndex::add(const std::string& name, int index) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    uint32_t hash = kFnvBasis;
    for (unsigned char c : name) hash = (hash ^ c) * kFnvPrime;
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Entry& e = slots_[i];
        if (!e.name) {
            e = {name.c_str(), name.size(), hash, index};
            ++used_;
            return;
        }
        // The first of a name stays.
        if (e.hash == hash && e.length == name.size() && std::memcmp(e.name, name.data(), name.size()) == 0) return;
    }
}

int NameIndex::find(const char* name) const {
    if (slots_.empty()) return -1;
    uint32_t hash = kFnvBasis;
    const char* end = name;
    for (; *end; ++end) hash = (hash ^ static_cast<unsigned char>(*end)) * kFnvPrime;
    const size_t length = static_cast<size_t>(end - name);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Entry& e = slots_[i];
        if (!e.name) return -1;
        if (e.hash == hash && e.length == length && std::memcmp(e.name, name, length) == 0) return e.index;
    }
}

void NameIndex::grow() {
    std::vector<Entry> old(slots_.empty() ? 32 : slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Entry& e : old) {
        if (!e.name) continue;
        size_t i = e.hash & mask;
        while (slots_[i].name) i = (i + 1) & mask;
        slots_[i] = e;
    }
}

}  // namespace skeleton_json
