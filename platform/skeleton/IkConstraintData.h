// Setup data of one IK constraint: the one or two bones it bends toward a target bone.
// Owned by SkeletonData; read-only once built. Any thread.
#pragma once

#include <string>
#include <vector>

#include "skeleton/BoneData.h"

namespace skeleton {

struct IkConstraintData {
    explicit IkConstraintData(std::string constraintName) : name(std::move(constraintName)) {}

    std::string name;
    std::vector<const BoneData*> bones;  // parent first; one or two are solved
    const BoneData* target = nullptr;
    int bendDirection = 1;  // 1 or -1
    float mix = 1.0f;
};

}  // namespace skeleton
