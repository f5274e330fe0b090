// World vertices of weighted meshes: each vertex is the weighted sum of its bones'
// transforms of its per-bone position. Bad bone indices are skipped rather than read
// out of range. The mesh owns its weight layout, built at its first pose. Main thread.
#include "skeleton/SkinnedMeshAttachment.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>

#include "skeleton/Bone.h"
#include "skeleton/FloatLanes.h"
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

// The shares of one weight of each of two vertices, added to their sums at once (x, y of
// the first, then of the second): lane by lane weighOne's operations, in its order, so
// both come out as they would one after the other. Records and matrices are read whole.
template <bool Deformed, class Entry>
inline void weighTwo(const Bone& first, const Bone& second, const Entry* e, const float* firstOffset,
                     const float* secondOffset, Floats4& sum) {
    const Floats4 a = load4(e), b = load4(e + 1);  // bone offset (its bits), x, y, weight
    Floats4 position = __builtin_shufflevector(a, b, 1, 2, 5, 6);
    if (Deformed) {
        const Floats2 o0 = load2(firstOffset), o1 = load2(secondOffset);
        position += __builtin_shufflevector(o0, o1, 0, 1, 2, 3);
    }
    const Floats4 vx = __builtin_shufflevector(position, position, 0, 0, 2, 2);
    const Floats4 vy = __builtin_shufflevector(position, position, 1, 1, 3, 3);
    const Floats4 weight = __builtin_shufflevector(a, b, 3, 3, 7, 7);
    const float* t0 = first.worldTransform();
    const float* t1 = second.worldTransform();
    const Floats4 m0 = load4(t0 + 2), m1 = load4(t1 + 2);
    const Floats4 column0 = __builtin_shufflevector(m0, m1, 0, 1, 4, 5);
    const Floats4 column1 = __builtin_shufflevector(m0, m1, 2, 3, 6, 7);
    const Floats2 origin0 = load2(t0), origin1 = load2(t1);
    const Floats4 origin = __builtin_shufflevector(origin0, origin1, 0, 1, 2, 3);
    sum += (vx * column0 + vy * column1 + origin) * weight;
}

// The bone an entry names: its byte offset from the first bone, one add and no load.
inline const Bone& boneAtOffset(const Bone* first, int offset) {
    return *reinterpret_cast<const Bone*>(reinterpret_cast<const char*>(first) + offset);
}

// Every vertex of a laid out mesh, group by group, into its place in `out`.
template <bool Deformed, class Layout>
void weighLaidOut(const Layout& layout, const Bone* bones, const float* ffd, float skeletonX, float skeletonY,
                  float* out) {
    const auto* e = layout.entries.data();
    const int* offsetAt = layout.offsetAt.data();
    const int* vertex = layout.vertexAt.data();
    const Floats4 skeletonXY = {skeletonX, skeletonY, skeletonX, skeletonY};
    for (const auto& group : layout.groups) {
        for (size_t pair = 0; pair < group.pairs; ++pair) {
            Floats4 sum = {0, 0, 0, 0};
            for (size_t k = 0; k < group.count; ++k, e += 2, offsetAt += 2)
                weighTwo<Deformed>(boneAtOffset(bones, e[0].boneOffset), boneAtOffset(bones, e[1].boneOffset), e,
                                   Deformed ? ffd + offsetAt[0] : nullptr, Deformed ? ffd + offsetAt[1] : nullptr,
                                   sum);
            sum += skeletonXY;
            float* first = out + 2 * static_cast<size_t>(vertex[0]);
            float* second = out + 2 * static_cast<size_t>(vertex[1]);
            first[0] = sum[0];
            first[1] = sum[1];
            second[0] = sum[2];
            second[1] = sum[3];
            vertex += 2;
        }
        if (group.single) {
            Floats2 sum = {0, 0};
            for (size_t k = 0; k < group.count; ++k, ++e, ++offsetAt)
                weighOne<Deformed>(boneAtOffset(bones, e->boneOffset), e->weight,
                                   Deformed ? ffd + *offsetAt : nullptr, sum);
            float* at = out + 2 * static_cast<size_t>(*vertex++);
            at[0] = sum[0] + skeletonX;
            at[1] = sum[1] + skeletonY;
        }
    }
}

}  // namespace

void SkinnedMeshAttachment::updateUVs() {
    mapRegionUVs(regionUVs, regionU, regionV, regionU2, regionV2, regionRotate, uvs);
}

// Well formed: every count and index at least 0, the list ending with its last vertex,
// and a weight for every index (more weights than that are never read). Vertices are
// grouped by bone count in their order within a count, pairs first.
const SkinnedMeshAttachment::WeightLayout& SkinnedMeshAttachment::weightLayout() const {
    WeightLayout& layout = layout_;
    // By their bits: a NaN weight equals itself here, and -0 differs from 0.
    auto same = [](const auto& a, const auto& b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
    };
    if (same(layout.bonesFrom, bones) && same(layout.weightsFrom, weights)) return layout;
    layout = WeightLayout{};
    layout.bonesFrom = bones;
    layout.weightsFrom = weights;
    struct Vertex {
        size_t count, bonesAt, weightsAt;
    };
    std::vector<Vertex> vertices;
    size_t v = 0, w = 0;
    while (v < bones.size()) {
        const int n = bones[v];
        if (n < 0 || static_cast<size_t>(n) > bones.size() - v - 1) return layout;
        const size_t count = static_cast<size_t>(n);
        for (size_t k = 0; k < count; ++k) {
            const int index = bones[v + 1 + k];
            // An index whose byte offset would not fit an entry is weighed from the lists.
            if (index < 0 || static_cast<size_t>(index) > INT_MAX / sizeof(Bone)) return layout;
            layout.largestBone = std::max(layout.largestBone, index);
        }
        vertices.push_back({count, v + 1, w});
        v += 1 + count;
        w += 3 * count;
    }
    if (w > weights.size()) return layout;
    layout.wellFormed = true;
    layout.vertexCount = vertices.size();
    std::vector<size_t> order(vertices.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return vertices[a].count < vertices[b].count; });
    auto add = [&](size_t vertex, size_t k) {
        const Vertex& from = vertices[vertex];
        const size_t at = from.weightsAt + 3 * k;
        const int offset = bones[from.bonesAt + k] * static_cast<int>(sizeof(Bone));
        layout.entries.push_back({offset, {weights[at], weights[at + 1], weights[at + 2]}});
        layout.offsetAt.push_back(static_cast<int>(at / 3 * 2));
    };
    for (size_t first = 0; first < order.size();) {
        const size_t count = vertices[order[first]].count;
        size_t end = first;
        while (end < order.size() && vertices[order[end]].count == count) ++end;
        WeightLayout::Group group{count, (end - first) / 2, (end - first) % 2 == 1};
        for (size_t pair = 0; pair < group.pairs; ++pair) {
            const size_t a = order[first + 2 * pair], b = order[first + 2 * pair + 1];
            for (size_t k = 0; k < count; ++k) {
                add(a, k);
                add(b, k);
            }
            layout.vertexAt.push_back(static_cast<int>(a));
            layout.vertexAt.push_back(static_cast<int>(b));
        }
        if (group.single) {
            const size_t alone = order[end - 1];
            for (size_t k = 0; k < count; ++k) add(alone, k);
            layout.vertexAt.push_back(static_cast<int>(alone));
        }
        layout.groups.push_back(group);
        first = end;
    }
    return layout;
}

void SkinnedMeshAttachment::computeWorldVertices(const Slot& slot, std::vector<float>& out) const {
    const Skeleton& skeleton = slot.bone().skeleton();
    const bool deformed = !slot.attachmentVertices.empty() && slot.attachmentVertices.size() == ffdValueCount();
    const float* ffd = deformed ? slot.attachmentVertices.data() : nullptr;
    const WeightLayout& layout = weightLayout();
    // The layout's indices are checked once here instead of at every weight.
    if (layout.wellFormed && static_cast<size_t>(layout.largestBone + 1) <= skeleton.bones().size()) {
        out.resize(layout.vertexCount * 2);
        if (deformed)
            weighLaidOut<true>(layout, skeleton.firstBone(), ffd, skeleton.x, skeleton.y, out.data());
        else
            weighLaidOut<false>(layout, skeleton.firstBone(), nullptr, skeleton.x, skeleton.y, out.data());
        return;
    }
    out.resize(vertexCountOf(bones) * 2);
    if (deformed)
        weighVertices<true>(bones, weights, skeleton.bones(), ffd, skeleton.x, skeleton.y, out.data());
    else
        weighVertices<false>(bones, weights, skeleton.bones(), nullptr, skeleton.x, skeleton.y, out.data());
}

}  // namespace skeleton
