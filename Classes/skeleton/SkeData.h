// One cached skeleton: its runtime data, its atlas and the texture keys registered for it,
// counted by the skeleton cache. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "skeleton/Atlas.h"
#include "skeleton/SkeletonData.h"

class SkeData {
public:
    explicit SkeData(const std::string& key) : name(key) {}
    virtual ~SkeData();

    void retain() { ++referenceCount; }
    int getReferenceCount() const { return referenceCount; }

    std::string name;
    std::vector<std::string> textureKeys;
    std::unique_ptr<skeleton::SkeletonData> skeletonData;
    std::unique_ptr<skeleton::Atlas> atlas;
    bool heldByCache = false;
    int referenceCount = 1;
};
