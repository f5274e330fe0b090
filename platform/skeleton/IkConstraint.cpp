// IK solving. Angles are worked out in the parent bone's unflipped space, where a bone's
// x axis lies at its world rotation, and then turned back into local rotations; the
// two-bone case uses the law of cosines. Main thread.
#include "skeleton/IkConstraint.h"

#include <algorithm>
#include <cmath>

#include "skeleton/Bone.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonMath.h"

namespace skeleton {

namespace {

// World rotation that makes a bone's x axis point at `axisDegrees`, for a bone whose
// axis is mirrored by flipX / flipY relative to the space the angle is measured in and
// whose x scale may be negative.
float rotationForAxis(float axisDegrees, bool mirrorX, bool mirrorY, bool negativeScaleX) {
    float sign = mirrorX != mirrorY ? -1.0f : 1.0f;
    float offset = (mirrorX ? 180.0f : 0.0f) + (negativeScaleX ? 180.0f : 0.0f);
    return sign * (axisDegrees - offset);
}

}  // namespace

IkConstraint::IkConstraint(const IkConstraintData& data, Skeleton& skeleton) : data_(data) {
    for (const BoneData* boneData : data.bones)
        if (Bone* bone = skeleton.boneFor(boneData)) bones.push_back(bone);
    target = skeleton.boneFor(data.target);
    setToSetupPose();
}

void IkConstraint::setToSetupPose() {
    bendDirection = data_.bendDirection;
    mix = data_.mix;
}

void IkConstraint::apply() {
    if (!target || bones.empty()) return;
    if (bones.size() == 1) apply(*bones[0], target->worldX, target->worldY, mix);
    else apply(*bones[0], *bones[1], target->worldX, target->worldY, bendDirection, mix);
}

void IkConstraint::apply(Bone& bone, float targetX, float targetY, float alpha) {
    float axis = atan2Radians(targetY - bone.worldY, targetX - bone.worldX) * kRadDeg;
    float world = rotationForAxis(axis, bone.worldFlipX, bone.worldFlipY, bone.worldScaleX < 0);
    float inherited = bone.worldRotation - bone.rotationIK;
    bone.rotationIK += wrapDegrees(world - inherited - bone.rotationIK) * alpha;
}

void IkConstraint::apply(Bone& parent, Bone& child, float targetX, float targetY, int bendDirection,
                         float alpha) {
    if (alpha == 0) return;
    // The child's offset from the parent in the parent's rotated frame; it turns with the
    // parent and keeps its length.
    float localX, localY;
    parent.worldToLocal(child.worldX, child.worldY, localX, localY);
    float dx = localX * parent.worldScaleX, dy = localY * parent.worldScaleY;
    float len1 = std::sqrt(dx * dx + dy * dy);
    float len2 = std::fabs(child.data().length * child.worldScaleX);
    if (len1 < 0.0001f || len2 < 0.0001f) {
        apply(child, targetX, targetY, alpha);
        return;
    }
    // The target in the parent's unflipped space, relative to the parent.
    float tx = (targetX - parent.worldX) * (parent.worldFlipX ? -1.0f : 1.0f);
    float ty = (targetY - parent.worldY) * (parent.worldFlipY ? -1.0f : 1.0f);
    float cosBend = (tx * tx + ty * ty - len1 * len1 - len2 * len2) / (2 * len1 * len2);
    cosBend = std::clamp(cosBend, -1.0f, 1.0f);
    float bend = acosRadians(cosBend) * (bendDirection < 0 ? -1.0f : 1.0f);
    float link1 = atan2Radians(ty, tx) - atan2Radians(len2 * std::sin(bend), len1 + len2 * std::cos(bend));
    float link2 = link1 + bend;

    float parentDelta = wrapDegrees((link1 - atan2Radians(dy, dx)) * kRadDeg - parent.worldRotation);
    parent.rotationIK += parentDelta * alpha;

    // The child's axis as seen from the parent's unflipped space.
    bool mirrorX = child.worldFlipX != parent.worldFlipX;
    bool mirrorY = child.worldFlipY != parent.worldFlipY;
    float childWorld = rotationForAxis(link2 * kRadDeg, mirrorX, mirrorY, child.worldScaleX < 0);
    float childNow = child.worldRotation + (child.data().inheritRotation ? parentDelta : 0.0f);
    child.rotationIK += wrapDegrees(childWorld - childNow) * alpha;
}

}  // namespace skeleton
