// The bone keys' gatherer: what it does once an animation or a timeline rather than per
// token. Owned by the reader; the reading thread.
#include "skeleton/BoneKeys.h"

#include "skeleton/SkeletonJsonValues.h"

namespace skeleton_json {

void BoneKeys::clear() {
    parts.clear();
    tracks.clear();
    curves.clear();
    gathered = false;
    valuesUsed_ = 0;
    level_ = kStart;
}

BoneKeys::Type BoneKeys::typeNamed(const char* name) {
    static constexpr const char* kTypes[] = {"rotate", "translate", "scale", "flipX", "flipY"};
    for (int t = 0; t < kUnknown; ++t)
        if (sameText(kTypes[t], name)) return static_cast<Type>(t);
    return kUnknown;
}

}  // namespace skeleton_json
