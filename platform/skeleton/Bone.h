// One posed bone of a skeleton: its local pose and the world transform computed from it
// and its parent's. Owned by its Skeleton. Main thread.
#pragma once

#include "skeleton/BoneData.h"
#include "skeleton/SkeletonData.h"

namespace skeleton {

class Skeleton;

class Bone {
public:
    Bone(const Bone&) = delete;
    Bone& operator=(const Bone&) = delete;

    // What a bone is stays out of its own bytes: its data is the skeleton data's bone of
    // its index, its skeleton the one whose block holds it, its parent one of its
    // neighbours there. A crowd's frame streams every node's bones through the cache, so
    // a bone holds its pose and two numbers alone (72 bytes, no pointer).
    const BoneData& data() const { return *owner().data->bones[static_cast<size_t>(index_)]; }
    Skeleton& skeleton() const { return *owner().skeleton; }
    Bone* parent() const {
        if (!parentBytes_) return nullptr;
        return reinterpret_cast<Bone*>(reinterpret_cast<char*>(const_cast<Bone*>(this)) - parentBytes_);
    }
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
    // The flags side by side after the floats, so that no field leaves a gap.
    bool flipX = false, flipY = false;
    bool worldFlipX = false, worldFlipY = false;

private:
    friend class Skeleton;
    // What the skeleton writes just before its first bone.
    struct Owner {
        Skeleton* skeleton;
        const SkeletonData* data;
    };
    const Owner& owner() const { return reinterpret_cast<const Owner*>(this - index_)[-1]; }
    // Made by its skeleton only, in the skeleton's block after the owner record, at
    // `index` in the array of its bones; `parent` is an earlier index there, or -1.
    Bone(int index, int parent);
    // The same with what the skeleton already holds at hand.
    void updateWorldTransform(const BoneData& data, const Skeleton& skeleton);

    int index_;
    int parentBytes_;  // from the parent to this bone; 0 for a root
};

}  // namespace skeleton
