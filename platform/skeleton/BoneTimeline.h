// Base of the timelines of one bone's local pose (rotate, translate and scale keys): finds
// the bone and its setup pose for the keyed class's pose(), in line where an animation
// applies the timeline (Timeline::Direct). Owned by its Animation. Main thread.
#pragma once

#include <type_traits>

#include "skeleton/Bone.h"
#include "skeleton/CurveTimeline.h"

namespace skeleton {

class RotateTimeline;
class ScaleTimeline;
class TranslateTimeline;

template <class Keyed>
class BoneTimeline : public CurveTimeline {
public:
    int boneIndex = 0;

    void apply(Skeleton& skeleton, float time, float alpha) const final {
        applyInline(bonesOf(skeleton), time, alpha);
    }
    // What apply does, in line: an animation calls it for the timelines its Direct names.
    [[gnu::always_inline]] void applyInline(const Bones& bones, float time, float alpha) const {
        if (boneIndex < 0 || static_cast<size_t>(boneIndex) >= bones.count) return;
        static_cast<const Keyed&>(*this).pose(bones.bones[boneIndex], *bones.data[boneIndex], time, alpha);
    }

private:
    // Made by Keyed alone, which names itself to the animations when it is one of the three.
    friend Keyed;
    static constexpr Direct kDirect = std::is_same_v<Keyed, RotateTimeline>      ? Direct::Rotate
                                      : std::is_same_v<Keyed, TranslateTimeline> ? Direct::Translate
                                      : std::is_same_v<Keyed, ScaleTimeline>     ? Direct::Scale
                                                                                 : Direct::None;
    BoneTimeline(TimelineType type, int frameCount, std::pmr::memory_resource* keys)
        : CurveTimeline(type, frameCount, keys, kDirect) {}
};

}  // namespace skeleton
