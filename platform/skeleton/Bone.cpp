// World transforms of bones. Main thread.
#include "skeleton/Bone.h"

#include <cmath>
#include <cstddef>

#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonMath.h"

namespace skeleton {

// A crowd's frame streams every node's bones through the cache: keep them this small.
static_assert(sizeof(void*) != 8 || sizeof(Bone) == 96);
// worldTransform() hands out six floats from worldX on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Bone, worldY) == offsetof(Bone, worldX) + 4 && offsetof(Bone, m00) == offsetof(Bone, worldX) + 8 &&
              offsetof(Bone, m10) == offsetof(Bone, worldX) + 12 && offsetof(Bone, m01) == offsetof(Bone, worldX) + 16 &&
              offsetof(Bone, m11) == offsetof(Bone, worldX) + 20);
#pragma GCC diagnostic pop

Bone::Bone(const BoneData& data, Skeleton& skeleton, Bone* parent, int index)
    : index_(index), data_(data), skeleton_(skeleton), parent_(parent) {
    setToSetupPose();
}

void Bone::setToSetupPose() {
    x = data_.x;
    y = data_.y;
    rotation = data_.rotation;
    rotationIK = rotation;
    scaleX = data_.scaleX;
    scaleY = data_.scaleY;
    flipX = data_.flipX;
    flipY = data_.flipY;
}

void Bone::updateWorldTransform() {
    if (parent_) {
        worldX = x * parent_->m00 + y * parent_->m01 + parent_->worldX;
        worldY = x * parent_->m10 + y * parent_->m11 + parent_->worldY;
        worldScaleX = data_.inheritScale ? parent_->worldScaleX * scaleX : scaleX;
        worldScaleY = data_.inheritScale ? parent_->worldScaleY * scaleY : scaleY;
        worldRotation = data_.inheritRotation ? parent_->worldRotation + rotationIK : rotationIK;
        worldFlipX = parent_->worldFlipX != flipX;
        worldFlipY = parent_->worldFlipY != flipY;
    } else {
        worldX = skeleton_.flipX ? -x : x;
        worldY = skeleton_.flipY ? -y : y;
        worldScaleX = scaleX;
        worldScaleY = scaleY;
        worldRotation = rotationIK;
        worldFlipX = skeleton_.flipX != flipX;
        worldFlipY = skeleton_.flipY != flipY;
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
