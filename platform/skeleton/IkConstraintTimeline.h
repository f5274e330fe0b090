// Keys of one IK constraint's mix and bend direction.
// Owned by its Animation. Main thread.
#pragma once

#include <vector>

#include "skeleton/CurveTimeline.h"

namespace skeleton {

class IkConstraintTimeline : public CurveTimeline {
public:
    explicit IkConstraintTimeline(int frameCount, std::pmr::memory_resource* keys = std::pmr::new_delete_resource());

    int ikConstraintIndex = 0;

    // Inline: a reader sets every key this way.
    void setFrame(int frameIndex, float time, float mix, int bendDirection) {
        const size_t i = static_cast<size_t>(frameIndex) * 3;
        if (frameIndex < 0 || i >= frames_.size()) return;
        frames_[i] = time;
        frames_[i + 1] = mix;
        frames_[i + 2] = static_cast<float>(bendDirection);
    }
    float frameMix(int frameIndex) const { return frames_[static_cast<size_t>(frameIndex) * 3 + 1]; }
    int frameBendDirection(int frameIndex) const {
        return static_cast<int>(frames_[static_cast<size_t>(frameIndex) * 3 + 2]);
    }

    int frameCount() const override { return static_cast<int>(frames_.size() / 3); }
    float frameTime(int frameIndex) const override { return frames_[static_cast<size_t>(frameIndex) * 3]; }
    void apply(Skeleton& skeleton, float time, float alpha) const override;

private:
    Keys<float> frames_;  // time, mix, bend direction
};

}  // namespace skeleton
