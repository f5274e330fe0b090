// Everything a skeleton file defines: bones, slots, skins, events, IK constraints and
// animations, plus the editor's hash, version and size. SkeletonData owns all of it
// (built once by a reader, then shared read-only by every Skeleton posed from it).
// Main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "skeleton/Animation.h"
#include "skeleton/BoneData.h"
#include "skeleton/EventData.h"
#include "skeleton/IkConstraintData.h"
#include "skeleton/Skin.h"
#include "skeleton/SlotData.h"

namespace skeleton {

class SkeletonData {
public:
    SkeletonData() = default;
    SkeletonData(const SkeletonData&) = delete;
    SkeletonData& operator=(const SkeletonData&) = delete;

    BoneData* findBone(std::string_view name) const;
    int findBoneIndex(std::string_view name) const;
    SlotData* findSlot(std::string_view name) const;
    int findSlotIndex(std::string_view name) const;
    Skin* findSkin(std::string_view name) const;
    EventData* findEvent(std::string_view name) const;
    Animation* findAnimation(std::string_view name) const;
    IkConstraintData* findIkConstraint(std::string_view name) const;
    int findIkConstraintIndex(std::string_view name) const;

    // Bones are in parent-first order: every bone's parent comes before it.
    std::vector<std::unique_ptr<BoneData>> bones;
    std::vector<std::unique_ptr<SlotData>> slots;  // setup draw order
    std::vector<std::unique_ptr<Skin>> skins;
    Skin* defaultSkin = nullptr;  // one of skins, or null
    std::vector<std::unique_ptr<EventData>> events;
    std::vector<std::unique_ptr<Animation>> animations;
    std::vector<std::unique_ptr<IkConstraintData>> ikConstraints;
    std::string hash;
    std::string version;
    float width = 0.0f;
    float height = 0.0f;
};

}  // namespace skeleton
