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
    // pair per weight) are added when they match the weight count.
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
};

}  // namespace skeleton
