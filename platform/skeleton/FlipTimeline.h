// Keys of one bone's horizontal or vertical flip.
// Owned by its Animation. Main thread.
#pragma once

#include <vector>

#include "skeleton/Timeline.h"

namespace skeleton {

class FlipTimeline : public Timeline {
public:
    // `x` true: flips on x (flipX keys); false: on y.
    FlipTimeline(int frameCount, bool x, std::pmr::memory_resource* keys = std::pmr::new_delete_resource());

    int boneIndex = 0;
    bool isX() const { return type() == TimelineType::FlipX; }

    void setFrame(int frameIndex, float time, bool flip);
    bool frameFlip(int frameIndex) const { return frames_[static_cast<size_t>(frameIndex) * 2 + 1] != 0.0f; }

    int frameCount() const override { return static_cast<int>(frames_.size() / 2); }
    float frameTime(int frameIndex) const override { return frames_[static_cast<size_t>(frameIndex) * 2]; }
    void apply(Skeleton& skeleton, float time, float alpha) const override;

private:
    Keys<float> frames_;  // time, flip (0 or 1)
};

}  // namespace skeleton
