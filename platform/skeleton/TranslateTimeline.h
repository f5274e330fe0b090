// Keys of one bone's position, as offsets from its setup position.
// Owned by its Animation. Main thread.
#pragma once

#include "skeleton/BoneTimeline.h"
#include "skeleton/TwoValueFrames.h"

namespace skeleton {

class TranslateTimeline final : public BoneTimeline<TranslateTimeline> {
public:
    explicit TranslateTimeline(int frameCount, std::pmr::memory_resource* keys = std::pmr::new_delete_resource())
        : BoneTimeline(TimelineType::Translate, frameCount, keys), frames_(frameCount, keys) {}

    void setFrame(int frameIndex, float time, float x, float y) { frames_.set(frameIndex, time, x, y); }
    float frameX(int frameIndex) const { return frames_.frames[static_cast<size_t>(frameIndex) * 3 + 1]; }
    float frameY(int frameIndex) const { return frames_.frames[static_cast<size_t>(frameIndex) * 3 + 2]; }

    int frameCount() const override { return frames_.count(); }
    float frameTime(int frameIndex) const override { return frames_.frames[static_cast<size_t>(frameIndex) * 3]; }

private:
    friend class BoneTimeline<TranslateTimeline>;
    // The keyed position at `time` onto the bone, from its setup position.
    [[gnu::always_inline]] void pose(Bone& bone, const BoneData& setup, float time, float alpha) const {
        float x, y;
        if (!frames_.sample(*this, time, x, y)) return;
        bone.x += (setup.x + x - bone.x) * alpha;
        bone.y += (setup.y + y - bone.y) * alpha;
    }

    TwoValueFrames frames_;
};

}  // namespace skeleton
