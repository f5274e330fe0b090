// World polygon of bounding-box attachments. Main thread.
#include "skeleton/BoundingBoxAttachment.h"

#include "skeleton/Bone.h"
#include "skeleton/Skeleton.h"

namespace skeleton {

// Puts each point through the bone's 2x2 matrix, then adds the bone's world position and the
// skeleton's own x, y.
void BoundingBoxAttachment::computeWorldVertices(const Bone& bone, std::vector<float>& out) const {
    float ox = bone.skeleton().x + bone.worldX;
    float oy = bone.skeleton().y + bone.worldY;
    // Rounds down to whole pairs: 7 values give 6.
    out.resize(vertices.size() & ~size_t(1));
    for (size_t i = 0; i + 1 < vertices.size(); i += 2) {
        out[i] = vertices[i] * bone.m00 + vertices[i + 1] * bone.m01 + ox;
        out[i + 1] = vertices[i] * bone.m10 + vertices[i + 1] * bone.m11 + oy;
    }
}

}  // namespace skeleton
