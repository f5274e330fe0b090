// One posed IK constraint: bends one bone, or a parent and child, so that the chain
// points at or reaches the target bone. Owned by its Skeleton. Main thread.
#pragma once

#include <vector>

#include "skeleton/IkConstraintData.h"

namespace skeleton {

class Bone;
class Skeleton;

class IkConstraint {
public:
    IkConstraint(const IkConstraintData& data, Skeleton& skeleton);
    IkConstraint(const IkConstraint&) = delete;
    IkConstraint& operator=(const IkConstraint&) = delete;

    const IkConstraintData& data() const { return data_; }

    void setToSetupPose();
    // Sets rotationIK of the constrained bones from their current world transforms and
    // the target's; the caller then recomputes the affected world transforms.
    void apply();

    // Points `bone` at (targetX, targetY) in skeleton space, by `alpha` of the way.
    static void apply(Bone& bone, float targetX, float targetY, float alpha);
    // Bends `parent` and `child` so that the child's tip reaches the target, bending the
    // way `bendDirection` (1 or -1) says, by `alpha` of the way.
    static void apply(Bone& parent, Bone& child, float targetX, float targetY, int bendDirection, float alpha);

    std::vector<Bone*> bones;
    Bone* target = nullptr;
    int bendDirection = 1;
    float mix = 1;

private:
    const IkConstraintData& data_;
};

}  // namespace skeleton
