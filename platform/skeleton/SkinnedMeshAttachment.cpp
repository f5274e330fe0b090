// World vertices of weighted meshes: each vertex is the weighted sum of its bones'
// transforms of its per-bone position. Bad bone indices are skipped rather than read
// out of range. Main thread.
#include "skeleton/SkinnedMeshAttachment.h"

#include "skeleton/Bone.h"
#include "skeleton/MeshAttachment.h"
#include "skeleton/Skeleton.h"
#include "skeleton/Slot.h"

namespace skeleton {

void SkinnedMeshAttachment::updateUVs() {
    mapRegionUVs(regionUVs, regionU, regionV, regionU2, regionV2, regionRotate, uvs);
}

void SkinnedMeshAttachment::computeWorldVertices(const Slot& slot, std::vector<float>& out) const {
    const Skeleton& skeleton = slot.bone().skeleton();
    const auto& skeletonBones = skeleton.bones();
    const size_t boneCount = skeletonBones.size();
    const bool deformed = !slot.attachmentVertices.empty() && slot.attachmentVertices.size() == ffdValueCount();
    const float* ffd = deformed ? slot.attachmentVertices.data() : nullptr;
    out.clear();
    size_t v = 0, w = 0, f = 0;
    while (v < bones.size()) {
        int n = bones[v++];
        size_t end = v + static_cast<size_t>(n > 0 ? n : 0);
        float wx = 0, wy = 0;
        for (; v < end && v < bones.size(); ++v, w += 3, f += 2) {
            int index = bones[v];
            if (index < 0 || static_cast<size_t>(index) >= boneCount || w + 2 >= weights.size()) continue;
            const Bone& bone = *skeletonBones[static_cast<size_t>(index)];
            float vx = weights[w], vy = weights[w + 1], weight = weights[w + 2];
            if (ffd) {
                vx += ffd[f];
                vy += ffd[f + 1];
            }
            wx += (vx * bone.m00 + vy * bone.m01 + bone.worldX) * weight;
            wy += (vx * bone.m10 + vy * bone.m11 + bone.worldY) * weight;
        }
        v = end;
        out.push_back(wx + skeleton.x);
        out.push_back(wy + skeleton.y);
    }
}

}  // namespace skeleton
