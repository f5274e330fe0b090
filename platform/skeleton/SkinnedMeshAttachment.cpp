// World vertices of weighted meshes: each vertex is the weighted sum of its bones'
// transforms of its per-bone position. Bad bone indices are skipped rather than read
// out of range. Main thread.
#include "skeleton/SkinnedMeshAttachment.h"

#include <algorithm>

#include "skeleton/Bone.h"
#include "skeleton/MeshAttachment.h"
#include "skeleton/Skeleton.h"
#include "skeleton/Slot.h"

namespace skeleton {

namespace {

// Vertices named by a bones list: each one is a count followed by that many indices.
size_t vertexCountOf(const std::vector<int>& bones) {
    size_t count = 0;
    for (size_t v = 0; v < bones.size(); ++count) {
        int n = bones[v];
        v += 1 + static_cast<size_t>(n > 0 ? n : 0);
    }
    return count;
}

// Two floats as one value (x and y), through the compilers' vector extensions.
typedef float Floats2 __attribute__((vector_size(8)));

// Adds one weight's share: its bone's transform of its position (moved by its FFD
// offset when deformed), times the weight, to x and y at once: lane by lane the same
// products and sums, in the same order, as one coordinate at a time.
template <bool Deformed>
inline void weighOne(const Bone& bone, const float* weight, const float* offset, Floats2& sum) {
    float vx = weight[0], vy = weight[1];
    if (Deformed) {
        vx += offset[0];
        vy += offset[1];
    }
    const Floats2 column0 = {bone.m00, bone.m10}, column1 = {bone.m01, bone.m11};
    const Floats2 origin = {bone.worldX, bone.worldY};
    sum += (vx * column0 + vy * column1 + origin) * weight[2];
}

// One pass over the weights, with or without FFD offsets (the deformed test stays out of
// the loop). An entry whose bone index or weights are missing is skipped; a vertex whose
// weights are all there tests only the indices. `out` holds two floats per vertex.
template <bool Deformed>
void weighVertices(const std::vector<int>& boneList, const std::vector<float>& weightList,
                   const std::vector<Skeleton::Part<Bone>>& skeletonBones, const float* ffd, float skeletonX,
                   float skeletonY, float* out) {
    const int* bones = boneList.data();
    const size_t listSize = boneList.size();
    const float* weights = weightList.data();
    const size_t weightCount = weightList.size();
    // Through the handles: a load per weight costs fewer instructions than the address
    // arithmetic of an index into the bones' array.
    const Skeleton::Part<Bone>* skeletonBone = skeletonBones.data();
    const size_t boneCount = skeletonBones.size();
    size_t v = 0, w = 0, f = 0;
    while (v < listSize) {
        const int n = bones[v++];
        const size_t end = v + static_cast<size_t>(n > 0 ? n : 0);
        const size_t stop = std::min(end, listSize);
        Floats2 sum = {0, 0};
        if (w + 3 * (stop - v) <= weightCount) {
            for (; v < stop; ++v, w += 3, f += 2) {
                const size_t index = static_cast<unsigned>(bones[v]);  // a negative index wraps out of range
                if (index < boneCount) weighOne<Deformed>(*skeletonBone[index], weights + w, Deformed ? ffd + f : nullptr, sum);
            }
        } else {
            for (; v < stop; ++v, w += 3, f += 2) {
                const size_t index = static_cast<unsigned>(bones[v]);
                if (index < boneCount && w + 2 < weightCount)
                    weighOne<Deformed>(*skeletonBone[index], weights + w, Deformed ? ffd + f : nullptr, sum);
            }
        }
        v = end;
        *out++ = sum[0] + skeletonX;
        *out++ = sum[1] + skeletonY;
    }
}

}  // namespace

void SkinnedMeshAttachment::updateUVs() {
    mapRegionUVs(regionUVs, regionU, regionV, regionU2, regionV2, regionRotate, uvs);
}

void SkinnedMeshAttachment::computeWorldVertices(const Slot& slot, std::vector<float>& out) const {
    const Skeleton& skeleton = slot.bone().skeleton();
    const bool deformed = !slot.attachmentVertices.empty() && slot.attachmentVertices.size() == ffdValueCount();
    out.resize(vertexCountOf(bones) * 2);
    if (deformed)
        weighVertices<true>(bones, weights, skeleton.bones(), slot.attachmentVertices.data(), skeleton.x, skeleton.y,
                            out.data());
    else
        weighVertices<false>(bones, weights, skeleton.bones(), nullptr, skeleton.x, skeleton.y, out.data());
}

}  // namespace skeleton
