// A skinned mesh's vertices counted and read from JSON, for the skeleton JSON reader.
// The reading thread.
#include "skeleton/SkinnedCounts.h"

#include "skeleton/SkeletonJsonValues.h"
#include "skeleton/SkeletonMath.h"
#include "skeleton/SkinnedMeshAttachment.h"

namespace skeleton_json {

bool SkinnedCounts::count(const rapidjson::Value& array) {
    // Totals restart here, so when there is no array read() resizes the mesh's vectors to zero.
    bones_ = weights_ = 0;
    if (!array.IsArray()) return true;
    const size_t size = array.Size();
    for (size_t i = 0; i < size;) {
        int n = skeleton::truncateToInt(elementNumber(array[static_cast<rapidjson::SizeType>(i)]));
        // The sign is tested before the cast, as a negative n would wrap to a huge size_t. With
        // nine elements and n = 2 at i = 0, 0 + 1 + 8 = 9 fits, adding 3 bones and 6 weights; with
        // eight it is refused.
        if (n < 0 || i + 1 + 4 * static_cast<size_t>(n) > size) return false;
        bones_ += static_cast<size_t>(n) + 1;
        weights_ += 3 * static_cast<size_t>(n);
        i += 1 + 4 * static_cast<size_t>(n);
    }
    return true;
}

void SkinnedCounts::read(const rapidjson::Value& array, float scale, skeleton::SkinnedMeshAttachment& mesh) const {
    mesh.bones.resize(bones_);
    mesh.weights.resize(weights_);
    if (!array.IsArray()) return;
    // The loop writes through these pointers unchecked, so it needs the same array count()
    // accepted, and the resizing must come before they are taken.
    int* bones = mesh.bones.data();
    float* weights = mesh.weights.data();
    const rapidjson::Value* v = array.Begin();
    const rapidjson::Value* end = array.End();
    while (v < end) {
        int n = skeleton::truncateToInt(elementNumber(*v++));
        *bones++ = n;
        // With n = 0 only the count is stored.
        for (int k = 0; k < n; ++k, v += 4) {
            *bones++ = skeleton::truncateToInt(elementNumber(v[0]));
            *weights++ = static_cast<float>(elementNumber(v[1]) * scale);
            *weights++ = static_cast<float>(elementNumber(v[2]) * scale);
            *weights++ = static_cast<float>(elementNumber(v[3]));
        }
    }
}

}  // namespace skeleton_json
