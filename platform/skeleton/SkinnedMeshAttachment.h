// A textured triangle mesh whose vertices are weighted over several bones.
// Owned by a Skin; the region belongs to the atlas. Main thread.
#pragma once

#include <vector>

#include "skeleton/Atlas.h"
#include "skeleton/Attachment.h"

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
    // The weights regrouped for posing: vertices of one bone count side by side, two at a
    // time, each weight's bone index, position and weight in one record, so that a pose
    // walks no variable-length list and weighs two vertices in one vector step; a bone is
    // found at its offset from the skeleton's first bone, without the handles. Built
    // from well-formed lists only; others are weighed from the lists themselves.
    struct WeightLayout {
        struct Entry {
            int boneOffset;  // the bone's index times the size of a bone
            float weight[3];  // x, y in the bone's space, the weight
        };
        // A run of vertices of `count` bones each: pairs first, their entries interleaved
        // (first's, second's, first's, ...), then at most one vertex alone.
        struct Group {
            size_t count, pairs;
            bool single;
        };
        // The lists it was laid out from, compared whole at each pose: a few hundred
        // instructions, against a layout that silently went stale when a list was edited.
        std::vector<int> bonesFrom;
        std::vector<float> weightsFrom;
        bool wellFormed = false;
        int largestBone = -1;
        size_t vertexCount = 0;
        std::vector<Entry> entries;
        std::vector<int> offsetAt;  // per entry: where its FFD offsets lie
        std::vector<int> vertexAt;  // per vertex in the groups' order: its place in the output
        std::vector<Group> groups;
    };
    const WeightLayout& weightLayout() const;
    mutable WeightLayout layout_;
};

}  // namespace skeleton
