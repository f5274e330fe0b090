// Keys of one bone's rotation, relative to its setup rotation, in degrees.
// Owned by its Animation. Main thread.
#pragma once

#include <vector>

#include "skeleton/CurveTimeline.h"

namespace skeleton {

class RotateTimeline : public CurveTimeline {
public:
    explicit RotateTimeline(int frameCount, std::pmr::memory_resource* keys = std::pmr::new_delete_resource());

    int boneIndex = 0;

    // Inline: a reader sets every key this way.
    void setFrame(int frameIndex, float time, float angle) {
        const size_t i = static_cast<size_t>(frameIndex) * 2;
        if (frameIndex < 0 || i >= frames_.size()) return;
        frames_[i] = time;
        frames_[i + 1] = angle;
    }
    float frameAngle(int frameIndex) const { return frames_[static_cast<size_t>(frameIndex) * 2 + 1]; }

    int frameCount() const override { return static_cast<int>(frames_.size() / 2); }
    float frameTime(int frameIndex) const override { return frames_[static_cast<size_t>(frameIndex) * 2]; }
    void apply(Skeleton& skeleton, float time, float alpha) const override;

private:
    Keys<float> frames_;  // time, angle
};

}  // namespace skeleton
