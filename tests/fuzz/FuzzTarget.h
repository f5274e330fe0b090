// A fuzz target: a function of one input that must neither crash, hang nor trip a
// sanitizer. Built alone with VALDOR_FUZZ_MAIN it is a libFuzzer program; without it the
// target is registered by name for the test that replays the saved inputs.
// Targets run on the calling (main) thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

using Target = void (*)(const uint8_t* data, size_t size);

class TargetRegistry {
public:
    struct Entry {
        std::string name;
        Target target;
    };
    static TargetRegistry& instance();
    // Always true; called from a static initialiser.
    bool add(const char* name, Target target);
    Target find(const std::string& name) const;
    const std::vector<Entry>& entries() const { return _entries; }

private:
    std::vector<Entry> _entries;
};

}  // namespace fuzz

#ifdef VALDOR_FUZZ_MAIN
#define VALDOR_FUZZ_TARGET(name)                                                     \
    static void fuzz_##name(const uint8_t* data, size_t size);                       \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {        \
        fuzz_##name(data, size);                                                     \
        return 0;                                                                    \
    }                                                                                \
    static void fuzz_##name(const uint8_t* data, size_t size)
#else
#define VALDOR_FUZZ_TARGET(name)                                                     \
    static void fuzz_##name(const uint8_t* data, size_t size);                       \
    static const bool fuzz_registered_##name =                                       \
        fuzz::TargetRegistry::instance().add(#name, fuzz_##name);                    \
    static void fuzz_##name(const uint8_t* data, size_t size)
#endif
