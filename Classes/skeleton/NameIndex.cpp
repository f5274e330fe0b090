// A skeleton's bones or slots by name. Views of the data's names; the reading thread.
#include "skeleton/NameIndex.h"

namespace skeleton_json {

void NameIndex::add(const std::string& name, int index) { _indices.emplace(name, index); }

int NameIndex::find(const char* name) const {
    auto it = _indices.find(name);
    return it == _indices.end() ? -1 : it->second;
}

}  // namespace skeleton_json
