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

// The bone an entry names: its byte offset from the first bone, one add and no load.
inline const Bone& boneAtOffset(const Bone* first, int offset) {
    return *reinterpret_cast<const Bone*>(reinterpret_cast<const char*>(first) + offset);
}

// Two floats at `first` and two at `second`, side by side.
inline Floats4 gather2(const float* first, const float* second) {
    return __builtin_shufflevector(load2(first), load2(second), 0, 1, 2, 3);
}

// The shares of one weight of each of two vertices (x, y of the first, then of the
// second), their FFD offsets at `ffd0` and `ffd1` when deformed: lane by lane weighOne's
// operations, in its order, so both come out as they would one after the other.
template <bool Deformed, class Pair>
inline Floats4 weighTwo(const Bone* bones, const Pair& e, const float* ffd0, const float* ffd1) {
    Floats4 position = e.position;
    if (Deformed) position += gather2(ffd0, ffd1);
    const Floats4 vx = __builtin_shufflevector(position, position, 0, 0, 2, 2);
    const Floats4 vy = __builtin_shufflevector(position, position, 1, 1, 3, 3);
    const Floats2 weights = load2(e.weight);
    const Floats4 weight = __builtin_shufflevector(weights, weights, 0, 0, 1, 1);
    const float* t0 = boneAtOffset(bones, e.boneOffset[0]).worldTransform();
    const float* t1 = boneAtOffset(bones, e.boneOffset[1]).worldTransform();
    const Floats4 column0 = gather2(t0 + 2, t1 + 2), column1 = gather2(t0 + 4, t1 + 4);
    const Floats4 origin = gather2(t0, t1);
    return (vx * column0 + vy * column1 + origin) * weight;
}

// `count` vertex pairs of `Count` weights each (a count of 0 for any other count, read
// from `count`): each pair's sums into its two places in `out`, a vertex paired with
// itself written twice with the same bits. The counts of the meshes we ship are
// unrolled, so that a weight costs no loop of its own.
template <bool Deformed, size_t Count, class Layout>
void weighPairs(const typename Layout::Pair*& e, const typename Layout::VertexPair*& vertex,
                const typename Layout::Group& group, const Bone* bones, const float* ffd, Floats4 skeletonXY,
                float* out) {
    const size_t count = Count ? Count : group.count;
    for (const auto* end = vertex + group.pairs; vertex != end; ++vertex) {
        const float* ffd0 = Deformed ? ffd + vertex->ffdAt[0] : nullptr;
        const float* ffd1 = Deformed ? ffd + vertex->ffdAt[1] : nullptr;
        Floats4 sum = {0, 0, 0, 0};
        // Whole for the counts above (the compiler keeps a loop of six large steps).
#pragma GCC unroll 6
        for (size_t k = 0; k < count; ++k)
            sum += weighTwo<Deformed>(bones, e[k], Deformed ? ffd0 + 2 * k : nullptr, Deformed ? ffd1 + 2 * k : nullptr);
        e += count;
        sum += skeletonXY;
        std::memcpy(out + 2 * static_cast<size_t>(vertex->at[0]), &sum, 2 * sizeof(float));
        const Floats2 second = __builtin_shufflevector(sum, sum, 2, 3);
        std::memcpy(out + 2 * static_cast<size_t>(vertex->at[1]), &second, sizeof second);
    }
}

// Every vertex of a laid out mesh, group by group, into its place in `out`.
template <bool Deformed, class Layout>
void weighLaidOut(const Layout& layout, const Bone* bones, const float* ffd, float skeletonX, float skeletonY,
                  float* out) {
    const auto* e = layout.pairs.data();
    const auto* vertex = layout.vertexPairs.data();
    const Floats4 xy = {skeletonX, skeletonY, skeletonX, skeletonY};
    for (const auto& group : layout.groups) {
        switch (group.count) {
            case 1: weighPairs<Deformed, 1, Layout>(e, vertex, group, bones, ffd, xy, out); break;
            case 2: weighPairs<Deformed, 2, Layout>(e, vertex, group, bones, ffd, xy, out); break;
            case 3: weighPairs<Deformed, 3, Layout>(e, vertex, group, bones, ffd, xy, out); break;
            case 4: weighPairs<Deformed, 4, Layout>(e, vertex, group, bones, ffd, xy, out); break;
            case 5: weighPairs<Deformed, 5, Layout>(e, vertex, group, bones, ffd, xy, out); break;
            case 6: weighPairs<Deformed, 6, Layout>(e, vertex, group, bones, ffd, xy, out); break;
            default: weighPairs<Deformed, 0, Layout>(e, vertex, group, bones, ffd, xy, out);
        }
    }
}

}  // namespace

void SkinnedMeshAttachment::updateUVs() {
    mapRegionUVs(regionUVs, regionU, regionV, regionU2, regionV2, regionRotate, uvs);
}

// Well formed: every count and index at least 0, the list ending with its last vertex,
// and a weight for every index (more weights than that are never read). Vertices are
// grouped by bone count in their order within a count, two at a time.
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
    // The k-th weight of vertices a and b (the same vertex twice for a count's odd one).
    auto add = [&](size_t a, size_t b, size_t k) {
        const Vertex& first = vertices[a];
        const Vertex& second = vertices[b];
        const size_t at0 = first.weightsAt + 3 * k, at1 = second.weightsAt + 3 * k;
        WeightLayout::Pair pair;
        pair.position = Floats4{weights[at0], weights[at0 + 1], weights[at1], weights[at1 + 1]};
        pair.weight[0] = weights[at0 + 2];
        pair.weight[1] = weights[at1 + 2];
        pair.boneOffset[0] = bones[first.bonesAt + k] * static_cast<int>(sizeof(Bone));
        pair.boneOffset[1] = bones[second.bonesAt + k] * static_cast<int>(sizeof(Bone));
        layout.pairs.push_back(pair);
    };
    for (size_t first = 0; first < order.size();) {
        const size_t count = vertices[order[first]].count;
        size_t end = first;
        while (end < order.size() && vertices[order[end]].count == count) ++end;
        WeightLayout::Group group{count, (end - first + 1) / 2};
        for (size_t pair = 0; pair < group.pairs; ++pair) {
            const size_t a = order[first + 2 * pair];
            const size_t b = first + 2 * pair + 1 < end ? order[first + 2 * pair + 1] : a;
            for (size_t k = 0; k < count; ++k) add(a, b, k);
            layout.vertexPairs.push_back({{static_cast<int>(a), static_cast<int>(b)},
                                          {static_cast<int>(vertices[a].weightsAt / 3 * 2),
                                           static_cast<int>(vertices[b].weightsAt / 3 * 2)}});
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
