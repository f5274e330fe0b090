// Keys of one bone's position, as offsets from its setup position.
// Owned by its Animation. Main thread.
#pragma once

#include "skeleton/TwoValueFrames.h"

namespace skeleton {

class TranslateTimeline : public CurveTimeline {
public:
    explicit TranslateTimeline(int frameCount, std::pmr::memory_resource* keys = std::pmr::new_delete_resource())
        : CurveTimeline(TimelineType::Translate, frameCount, keys), frames_(frameCount, keys) {}

    int boneIndex = 0;

    void setFrame(int frameIndex, float time, float x, float y) { frames_.set(frameIndex, time, x, y); }
    float frameX(int frameIndex) const { return frames_.frames[static_cast<size_t>(frameIndex) * 3 + 1]; }
    float frameY(int frameIndex) const { return frames_.frames[static_cast<size_t>(frameIndex) * 3 + 2]; }

    int frameCount() const override { return frames_.count(); }
    float frameTime(int frameIndex) const override { return frames_.frames[static_cast<size_t>(frameIndex) * 3]; }
    void apply(Skeleton& skeleton, float time, float alpha) const override;

private:
    TwoValueFrames frames_;
};

}  // namespace skeleton
