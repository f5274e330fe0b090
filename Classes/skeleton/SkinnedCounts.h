// Sizes of a skinned mesh's unpacked vertices, counted from its JSON "vertices" before
// the attachment is made, and that mesh's vertices read with them. A value the skeleton
// JSON reader keeps for one attachment; the reading thread.
#pragma once

#include <cstddef>

#include <rapidjson/document.h>

namespace skeleton {
class SkinnedMeshAttachment;
}

namespace skeleton_json {

// Per vertex a bone count n, then n quadruples (bone, x, y, weight).
class SkinnedCounts {
public:
    // Counts `array` (nothing when it is no array); false when a group runs past the end of
    // the array or has a negative count.
    bool count(const rapidjson::Value& array);
    // Fills the mesh's bone array (n, then n bone indices, each truncated to an integer
    // within the int range; the runtime skips indices of no bone) and weight array (x, y
    // scaled, weight) from the `array` counted and found valid.
    void read(const rapidjson::Value& array, float scale, skeleton::SkinnedMeshAttachment& mesh) const;

private:
    size_t bones_ = 0;
    size_t weights_ = 0;
};

}  // namespace skeleton_json
