// A textured quad placed relative to its bone, cut from one atlas region.
// Owned by a Skin; the region belongs to the atlas, which must outlive it. Main thread.
#pragma once

#include "skeleton/Atlas.h"
#include "skeleton/Attachment.h"

namespace skeleton {

class Bone;

class RegionAttachment : public Attachment {
public:
    // Corner order of offset, uvs and world vertices: bottom-left, upper-left,
    // upper-right, bottom-right, two floats each.
    static constexpr int kVertexFloats = 8;

    explicit RegionAttachment(std::string name) : Attachment(std::move(name), AttachmentType::Region) {}

    // Takes the texture coordinates of the region; rotated regions lie turned in the page.
    void setUVs(float u, float v, float u2, float v2, bool rotate);
    // Recomputes the quad's corners in bone space; call after position, size, scale,
    // rotation or region fields change.
    void updateOffset();
    // Corners in skeleton coordinates (the skeleton's x, y included).
    void computeWorldVertices(const Bone& bone, float* out) const;

    std::string path;
    float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, width = 0, height = 0;
    float r = 1, g = 1, b = 1, a = 1;
    const AtlasRegion* region = nullptr;
    float regionOffsetX = 0, regionOffsetY = 0;
    float regionWidth = 0, regionHeight = 0;
    float regionOriginalWidth = 0, regionOriginalHeight = 0;
    float offset[kVertexFloats] = {};
    float uvs[kVertexFloats] = {};
};

}  // namespace skeleton
