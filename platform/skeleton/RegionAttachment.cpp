// Quad geometry of region attachments: whitespace-stripped regions are placed inside the
// attachment's rectangle by their atlas offsets. Main thread.
#include "skeleton/RegionAttachment.h"

#include <cmath>
#include <cstring>

#include "skeleton/Bone.h"
#include "skeleton/FloatLanes.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonMath.h"

namespace skeleton {

void RegionAttachment::setUVs(float u, float v, float u2, float v2, bool rotate) {
    // Unrotated corners: BL (u, v2), UL (u, v), UR (u2, v), BR (u2, v2). A rotated region
    // lies a quarter turn round in the page, so each corner takes its predecessor's UV.
    const float plain[kVertexFloats] = {u, v2, u, v, u2, v, u2, v2};
    for (int corner = 0; corner < 4; ++corner) {
        int from = rotate ? (corner + 3) % 4 : corner;
        uvs[corner * 2] = plain[from * 2];
        uvs[corner * 2 + 1] = plain[from * 2 + 1];
    }
}

void RegionAttachment::updateOffset() {
    float ow = regionOriginalWidth, oh = regionOriginalHeight;
    float rw = regionWidth, rh = regionHeight, ox = regionOffsetX, oy = regionOffsetY;
    if (ow <= 0 || oh <= 0) {
        // Without region data the quad is the attachment's own rectangle.
        ow = rw = width;
        oh = rh = height;
        ox = oy = 0;
    }
    float regionScaleX = ow != 0 ? width / ow * scaleX : 0.0f;
    float regionScaleY = oh != 0 ? height / oh * scaleY : 0.0f;
    float left = -width / 2 * scaleX + ox * regionScaleX;
    float bottom = -height / 2 * scaleY + oy * regionScaleY;
    float right = left + rw * regionScaleX;
    float top = bottom + rh * regionScaleY;
    float c = std::cos(rotation * kDegRad), s = std::sin(rotation * kDegRad);
    const float corners[kVertexFloats] = {left, bottom, left, top, right, top, right, bottom};
    for (int i = 0; i < kVertexFloats; i += 2) {
        offset[i] = corners[i] * c - corners[i + 1] * s + x;
        offset[i + 1] = corners[i] * s + corners[i + 1] * c + y;
    }
}

// Two corners at a time, x and y of each in their own lanes: lane by lane the products and
// sums of one coordinate at a time, in the same order.
void RegionAttachment::computeWorldVertices(const Bone& bone, float* out) const {
    const float ox = bone.skeleton().x + bone.worldX;
    const float oy = bone.skeleton().y + bone.worldY;
    const Floats4 column0 = {bone.m00, bone.m10, bone.m00, bone.m10};
    const Floats4 column1 = {bone.m01, bone.m11, bone.m01, bone.m11};
    const Floats4 origin = {ox, oy, ox, oy};
    for (int i = 0; i < kVertexFloats; i += 4) {
        const Floats4 corners = load4(offset + i);
        const Floats4 vx = __builtin_shufflevector(corners, corners, 0, 0, 2, 2);
        const Floats4 vy = __builtin_shufflevector(corners, corners, 1, 1, 3, 3);
        const Floats4 world = vx * column0 + vy * column1 + origin;
        std::memcpy(out + i, &world, sizeof world);
    }
}

}  // namespace skeleton
