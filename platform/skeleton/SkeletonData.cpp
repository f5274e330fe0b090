// Lookups by name over the skeleton data's lists (short lists, searched in order).
// Main thread.
#include "skeleton/SkeletonData.h"

namespace skeleton {

namespace {

// Names of one skeleton often share their start and length ("bone12", "bone13"), so the
// last character is compared before the whole name.
inline bool sameName(const std::string& a, std::string_view b) {
    return a.size() == b.size() && (b.empty() || a.back() == b.back()) && a.compare(0, a.size(), b.data(), b.size()) == 0;
}

template <typename T>
int indexOf(const std::vector<std::unique_ptr<T>>& list, std::string_view name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (sameName(list[i]->name, name)) return static_cast<int>(i);
    return -1;
}

template <typename T>
T* find(const std::vector<std::unique_ptr<T>>& list, std::string_view name) {
    int i = indexOf(list, name);
    return i < 0 ? nullptr : list[static_cast<size_t>(i)].get();
}

}  // namespace

BoneData* SkeletonData::findBone(std::string_view name) const { return find(bones, name); }
int SkeletonData::findBoneIndex(std::string_view name) const { return indexOf(bones, name); }
SlotData* SkeletonData::findSlot(std::string_view name) const { return find(slots, name); }
int SkeletonData::findSlotIndex(std::string_view name) const { return indexOf(slots, name); }
EventData* SkeletonData::findEvent(std::string_view name) const { return find(events, name); }
IkConstraintData* SkeletonData::findIkConstraint(std::string_view name) const { return find(ikConstraints, name); }
int SkeletonData::findIkConstraintIndex(std::string_view name) const { return indexOf(ikConstraints, name); }

Skin* SkeletonData::findSkin(std::string_view name) const {
    for (const auto& skin : skins)
        if (sameName(skin->name(), name)) return skin.get();
    return nullptr;
}

Animation* SkeletonData::findAnimation(std::string_view name) const {
    for (const auto& animation : animations)
        if (sameName(animation->name(), name)) return animation.get();
    return nullptr;
}

}  // namespace skeleton
