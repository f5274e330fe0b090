// Setup data of one bone: its parent, length and local setup transform.
// Owned by SkeletonData; read-only once the skeleton data is built. Any thread.
#pragma once

#include <string>

namespace skeleton {

struct BoneData {
    BoneData(std::string boneName, const BoneData* parentData)
        : name(std::move(boneName)), parent(parentData) {}

    std::string name;
    const BoneData* parent;  // an earlier bone of the same skeleton data, or null for a root
    float length = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float rotation = 0.0f;  // degrees
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    bool inheritScale = true;
    bool inheritRotation = true;
    bool flipX = false;
    bool flipY = false;
};

}  // namespace skeleton
