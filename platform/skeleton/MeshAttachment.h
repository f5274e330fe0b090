// A textured triangle mesh whose vertices follow one bone (the slot's).
// Owned by a Skin; the region belongs to the atlas. Main thread.
#pragma once

#include <vector>

#include "skeleton/Atlas.h"
#include "skeleton/Attachment.h"

namespace skeleton {

class Slot;

class MeshAttachment : public Attachment {
public:
    explicit MeshAttachment(std::string name) : Attachment(std::move(name), AttachmentType::Mesh) {}

    // Maps regionUVs (0-1 over the region) into page coordinates in uvs.
    void updateUVs();
    // Vertices in skeleton coordinates; a slot's deformed vertices (FFD) replace the setup
    // ones when they match in count.
    void computeWorldVertices(const Slot& slot, std::vector<float>& out) const;

    std::string path;
    std::vector<float> vertices;   // x, y pairs in bone space
    std::vector<float> regionUVs;  // u, v pairs over the region
    std::vector<float> uvs;        // u, v pairs over the page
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

// Shared by meshes and skinned meshes: region-relative UVs to page UVs.
void mapRegionUVs(const std::vector<float>& regionUVs, float u, float v, float u2, float v2, bool rotate,
                  std::vector<float>& uvs);

}  // namespace skeleton
