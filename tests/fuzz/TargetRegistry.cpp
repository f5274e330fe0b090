// The fuzz targets by name, for the replay test. Filled by static initialisers before
// main; read on the main thread afterwards.
#include "FuzzTarget.h"

namespace fuzz {

TargetRegistry& TargetRegistry::instance() {
    static TargetRegistry registry;
    return registry;
}

bool TargetRegistry::add(const char* name, Target target) {
    _entries.push_back({name, target});
    return true;
}

Target TargetRegistry::find(const std::string& name) const {
    for (const Entry& e : _entries)
        if (e.name == name) return e.target;
    return nullptr;
}

}  // namespace fuzz
