// World transforms of bones. Main thread.
#include "skeleton/Bone.h"

#include <cmath>
#include <cstddef>

#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonMath.h"

namespace skeleton {

// A crowd's frame streams every node's bones through the cache: keep them this small.
static_assert(sizeof(Bone) == 72);
// worldTransform() hands out six floats from worldX on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Bone, worldY) == offsetof(Bone, worldX) + 4 && offsetof(Bone, m00) == offsetof(Bone, worldX) + 8 &&
              offsetof(Bone, m10) == offsetof(Bone, worldX) + 12 && offsetof(Bone, m01) == offsetof(Bone, worldX) + 16 &&
              offsetof(Bone, m11) == offsetof(Bone, worldX) + 20);
#pragma GCC diagnostic pop

// The parent is kept as a byte distance: index 5 with parent 2 gives 3 × 72 = 216. Zero can stand
// for a root because a parent comes earlier in the array. setToSetupPose() reaches its data
// through the owner record, so that record must be written before a bone is constructed.
Bone::Bone(int index, int parent)
    : index_(index), parentBytes_(parent < 0 ? 0 : (index - parent) * static_cast<int>(sizeof(Bone))) {
    setToSetupPose();
}

void Bone::setToSetupPose() {
    const BoneData& setup = data();
    x = setup.x;
    y = setup.y;
    rotation = setup.rotation;
    // Drops any bend left by a constraint. The world fields keep their old values until
    // updateWorldTransform() runs.
    rotationIK = rotation;
    scaleX = setup.scaleX;
    scaleY = setup.scaleY;
    flipX = setup.flipX;
    flipY = setup.flipY;
}

void Bone::updateWorldTransform() { updateWorldTransform(data(), skeleton()); }

void Bone::updateWorldTransform(const BoneData& data, const Skeleton& skeleton) {
    if (const Bone* parent = this->parent()) {
        // The position goes through the parent's whole matrix, so it follows the parent's rotation
        // and scale even when inheritRotation or inheritScale is off; those flags affect only the
        // bone's own matrix.
        worldX = x * parent->m00 + y * parent->m01 + parent->worldX;
        worldY = x * parent->m10 + y * parent->m11 + parent->worldY;
        worldScaleX = data.inheritScale ? parent->worldScaleX * scaleX : scaleX;
        worldScaleY = data.inheritScale ? parent->worldScaleY * scaleY : scaleY;
        worldRotation = data.inheritRotation ? parent->worldRotation + rotationIK : rotationIK;
        // Inequality acts as exclusive or: a flipped bone under a flipped parent comes out
        // unflipped.
        worldFlipX = parent->worldFlipX != flipX;
        worldFlipY = parent->worldFlipY != flipY;
    } else {
        worldX = skeleton.flipX ? -x : x;
        worldY = skeleton.flipY ? -y : y;
        worldScaleX = scaleX;
        worldScaleY = scaleY;
        worldRotation = rotationIK;
        worldFlipX = skeleton.flipX != flipX;
        worldFlipY = skeleton.flipY != flipY;
    }
    float radians = worldRotation * kDegRad;
    float c = std::cos(radians), s = std::sin(radians);
    // Rotation times scale, then a flip mirrors the world x (first row) or y (second row).
    m00 = c * worldScaleX;
    m01 = -s * worldScaleY;
    m10 = s * worldScaleX;
    m11 = c * worldScaleY;
    if (worldFlipX) {
        m00 = -m00;
        m01 = -m01;
    }
    if (worldFlipY) {
        m10 = -m10;
        m11 = -m11;
    }
}

void Bone::worldToLocal(float wx, float wy, float& localX, float& localY) const {
    float dx = wx - worldX, dy = wy - worldY;
    // Inverts the 2x2 matrix: with m00 2, m11 4 and the rest 0, det is 8 and a dx of 6 gives
    // localX 4 × 6 / 8 = 3. A zero scale makes det 0, and the answer is then the local origin
    // instead of a division by zero.
    float det = m00 * m11 - m01 * m10;
    if (det == 0) {
        localX = localY = 0;
        return;
    }
    localX = (m11 * dx - m01 * dy) / det;
    localY = (m00 * dy - m10 * dx) / det;
}

void Bone::localToWorld(float localX, float localY, float& wx, float& wy) const {
    wx = localX * m00 + localY * m01 + worldX;
    wy = localX * m10 + localY * m11 + worldY;
}

}  // namespace skeleton
