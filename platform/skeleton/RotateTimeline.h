// Keys of one bone's rotation, relative to its setup rotation, in degrees.
// Owned by its Animation. Main thread.
#pragma once

#include <vector>

#include "skeleton/BoneTimeline.h"
#include "skeleton/SkeletonMath.h"

namespace skeleton {

class RotateTimeline final : public BoneTimeline<RotateTimeline> {
public:
    explicit RotateTimeline(int frameCount, std::pmr::memory_resource* keys = std::pmr::new_delete_resource());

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

private:
    friend class BoneTimeline<RotateTimeline>;
    // The keyed rotation at `time` onto the bone, from its setup rotation.
    [[gnu::always_inline]] void pose(Bone& bone, const BoneData& setup, float time, float alpha) const {
        if (frames_.empty() || !(time >= frames_[0])) return;
        const int count = frameCount();
        float angle;
        if (time >= frames_[static_cast<size_t>(count - 1) * 2]) {
            angle = frames_[static_cast<size_t>(count - 1) * 2 + 1];
        } else {
            int next = upperInnerFrame(frames_, 2, time);
            size_t p = static_cast<size_t>(next - 1) * 2, n = static_cast<size_t>(next) * 2;
            float percent = curvePercentAt(next - 1, time, frames_[p], frames_[n]);
            angle = frames_[p + 1] + wrapDegrees(frames_[n + 1] - frames_[p + 1]) * percent;
        }
        bone.rotation += wrapDegrees(setup.rotation + angle - bone.rotation) * alpha;
    }

    Keys<float> frames_;  // time, angle
};

}  // namespace skeleton
