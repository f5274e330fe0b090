// One posed bone of a skeleton: its local pose and the world transform computed from it
// and its parent's. Owned by its Skeleton. Main thread.
#pragma once

#include "skeleton/BoneData.h"

namespace skeleton {

class Skeleton;

class Bone {
public:
    Bone(const BoneData& data, Skeleton& skeleton, Bone* parent, int index);
    Bone(const Bone&) = delete;
    Bone& operator=(const Bone&) = delete;

    const BoneData& data() const { return data_; }
    Skeleton& skeleton() const { return skeleton_; }
    Bone* parent() const { return parent_; }
    int index() const { return index_; }

    void setToSetupPose();
    // From the local pose (with rotationIK) and the parent's world transform, which must
    // be current. Rotation and scale are inherited additively and multiplicatively per
    // axis unless the bone's data says otherwise; flips are inherited.
    void updateWorldTransform();
    // Converts between this bone's local space and skeleton space (the skeleton's x, y
    // not included).
    void worldToLocal(float worldX, float worldY, float& localX, float& localY) const;
    void localToWorld(float localX, float localY, float& worldX, float& worldY) const;

    // Local pose.
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    bool flipX = false, flipY = false;
    // Rotation after IK; equals rotation until a constraint bends the bone.
    float rotationIK = 0;

    // World transform: position, the 2x2 matrix (rotation, scale and flips) and its parts.
    float worldX = 0, worldY = 0;
    // Column by column: skinning reads (m00, m10) and (m01, m11) as pairs, next to
    // (worldX, worldY), and weighs both coordinates of a vertex in one vector step.
    float m00 = 1, m10 = 0, m01 = 0, m11 = 1;
    // worldX, worldY, m00, m10, m01, m11, one after the other: skinning reads them in two
    // wide loads.
    const float* worldTransform() const { return &worldX; }
    float worldRotation = 0, worldScaleX = 1, worldScaleY = 1;
    bool worldFlipX = false, worldFlipY = false;

private:
    // The index first: it fills the gap behind the flags above (a bone takes 96 bytes).
    int index_;
    const BoneData& data_;
    Skeleton& skeleton_;
    Bone* parent_;
};

}  // namespace skeleton
