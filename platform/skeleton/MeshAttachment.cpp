// Geometry of meshes: UV mapping into the page and world vertices, with FFD. Main thread.
#include "skeleton/MeshAttachment.h"

#include "skeleton/Bone.h"
#include "skeleton/Skeleton.h"
#include "skeleton/Slot.h"

namespace skeleton {

void mapRegionUVs(const std::vector<float>& regionUVs, float u, float v, float u2, float v2, bool rotate,
                  std::vector<float>& uvs) {
    float w = u2 - u, h = v2 - v;
    uvs.resize(regionUVs.size());
    for (size_t i = 0; i + 1 < regionUVs.size(); i += 2) {
        if (rotate) {
            // The region lies a quarter turn round: its x runs down the page's v axis.
            uvs[i] = u + regionUVs[i + 1] * w;
            uvs[i + 1] = v + h - regionUVs[i] * h;
        } else {
            uvs[i] = u + regionUVs[i] * w;
            uvs[i + 1] = v + regionUVs[i + 1] * h;
        }
    }
}

void MeshAttachment::updateUVs() {
    mapRegionUVs(regionUVs, regionU, regionV, regionU2, regionV2, regionRotate, uvs);
}

void MeshAttachment::computeWorldVertices(const Slot& slot, std::vector<float>& out) const {
    const Bone& bone = slot.bone();
    float ox = bone.skeleton().x + bone.worldX;
    float oy = bone.skeleton().y + bone.worldY;
    const std::vector<float>& source =
        slot.attachmentVertices.size() == vertices.size() ? slot.attachmentVertices : vertices;
    out.resize(source.size() & ~size_t(1));
    for (size_t i = 0; i + 1 < source.size(); i += 2) {
        out[i] = source[i] * bone.m00 + source[i + 1] * bone.m01 + ox;
        out[i + 1] = source[i] * bone.m10 + source[i + 1] * bone.m11 + oy;
    }
}

}  // namespace skeleton
