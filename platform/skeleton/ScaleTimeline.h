// Keys of one bone's scale, as factors of its setup scale.
// Owned by its Animation. Main thread.
#pragma once

#include "skeleton/Skeleton.h"
#include "skeleton/TwoValueFrames.h"

namespace skeleton {

class ScaleTimeline final : public CurveTimeline {
public:
    explicit ScaleTimeline(int frameCount, std::pmr::memory_resource* keys = std::pmr::new_delete_resource())
        : CurveTimeline(TimelineType::Scale, frameCount, keys, Direct::Scale), frames_(frameCount, keys) {}

    int boneIndex = 0;

    void setFrame(int frameIndex, float time, float x, float y) { frames_.set(frameIndex, time, x, y); }
    float frameX(int frameIndex) const { return frames_.frames[static_cast<size_t>(frameIndex) * 3 + 1]; }
    float frameY(int frameIndex) const { return frames_.frames[static_cast<size_t>(frameIndex) * 3 + 2]; }

    int frameCount() const override { return frames_.count(); }
    float frameTime(int frameIndex) const override { return frames_.frames[static_cast<size_t>(frameIndex) * 3]; }
    void apply(Skeleton& skeleton, float time, float alpha) const override { applyInline(skeleton, time, alpha); }
    // What apply does, in line: an animation calls it for its scale timelines (Direct).
    [[gnu::always_inline]] void applyInline(Skeleton& skeleton, float time, float alpha) const {
        Bone* bone = skeleton.boneAt(boneIndex);
        float x, y;
        if (!bone || !frames_.sample(*this, time, x, y)) return;
        bone->scaleX += (bone->data().scaleX * x - bone->scaleX) * alpha;
        bone->scaleY += (bone->data().scaleY * y - bone->scaleY) * alpha;
    }

private:
    TwoValueFrames frames_;
};

}  // namespace skeleton
