// A textured triangle mesh whose vertices are weighted over several bones.
// Owned by a Skin; the region belongs to the atlas. Main thread.
#pragma once

#include <vector>

#include "skeleton/Atlas.h"
#include "skeleton/Attachment.h"
#include "skeleton/FloatLanes.h"

namespace skeleton {

class Slot;

class SkinnedMeshAttachment : public Attachment {
public:
    explicit SkinnedMeshAttachment(std::string name)
        : Attachment(std::move(name), AttachmentType::SkinnedMesh) {}

    void updateUVs();
    // Vertices in skeleton coordinates. A slot's deformed vertices (FFD offsets, one x, y
    // pair per weight) are added when they match the weight count. The first call lays
    // the bones and weights out for posing (WeightLayout), and a call after either list
    // changed lays them out again.
    void computeWorldVertices(const Slot& slot, std::vector<float>& out) const;
    // Number of x, y values FFD keys of this mesh hold: two per weight.
    size_t ffdValueCount() const { return weights.size() / 3 * 2; }

    std::string path;
    // Per vertex: the bone count n, then n bone indices into the skeleton's bones.
    std::vector<int> bones;
    // Per weight: x, y in the bone's space and the weight.
    std::vector<float> weights;
    std::vector<float> regionUVs;
    std::vector<float> uvs;
    std::vector<int> triangles;
    std::vector<int> edges;
    int hull = 0;
    float width = 0, height = 0;
    float r = 1, g = 1, b = 1, a = 1;
    const AtlasRegion* region = nullptr;
    float regionU = 0, regionV = 0, regionU2 = 0, regionV2 = 0;
    bool regionRotate = false;
    float regionOffsetX = 0, regionOffsetY = 0;
    float regionWidth = 0, regionHeight = 0;
    float regionOriginalWidth = 0, regionOriginalHeight = 0;

private:
    // The weights regrouped for posing: vertices of one bone count two at a time, one
    // 32-byte record per weight of both (positions side by side as the vector step's
    // lanes take them, the weights, the bones' byte offsets from the skeleton's first
    // bone), so that a pose walks no variable-length list and reads half a line a weight
    // of two vertices. Built from well-formed lists only; others are weighed from the
    // lists themselves.
    struct WeightLayout {
        // One weight of each of two vertices.
        struct Pair {
            Floats4 position;   // x, y of the first, then of the second, in each bone's space
            float weight[2];
            int boneOffset[2];  // each bone's index times the size of a bone
        };
        // A run of vertex pairs of `count` bones each, `count` records a pair. A count's
        // odd vertex out is paired with itself: both lanes weigh it alike.
        struct Group {
            size_t count, pairs;
        };
        // The lists it was laid out from, compared whole at each pose: a few hundred
        // instructions, against a layout that silently went stale when a list was edited.
        std::vector<int> bonesFrom;
        std::vector<float> weightsFrom;
        bool wellFormed = false;
        int largestBone = -1;
        size_t vertexCount = 0;
        // Two vertices weighed together: their places in the output, and where the FFD
        // offsets of their first weights lie (a vertex's weights' offsets follow each other).
        struct VertexPair {
            int at[2];
            int ffdAt[2];
        };
        std::vector<Pair> pairs;
        std::vector<VertexPair> vertexPairs;
        std::vector<Group> groups;
    };
    const WeightLayout& weightLayout() const;
    mutable WeightLayout layout_;
};

}  // namespace skeleton
