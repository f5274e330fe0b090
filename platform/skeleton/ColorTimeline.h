// Keys of one slot's colour (red, green, blue, alpha in 0-1).
// Owned by its Animation. Main thread.
#pragma once

#include <vector>

#include "skeleton/CurveTimeline.h"

namespace skeleton {

class ColorTimeline : public CurveTimeline {
public:
    explicit ColorTimeline(int frameCount, std::pmr::memory_resource* keys = std::pmr::new_delete_resource());

    int slotIndex = 0;

    // Inline: a reader sets every key this way.
    void setFrame(int frameIndex, float time, float r, float g, float b, float a) {
        const size_t i = static_cast<size_t>(frameIndex) * 5;
        if (frameIndex < 0 || i >= frames_.size()) return;
        frames_[i] = time;
        frames_[i + 1] = r;
        frames_[i + 2] = g;
        frames_[i + 3] = b;
        frames_[i + 4] = a;
    }

    int frameCount() const override { return static_cast<int>(frames_.size() / 5); }
    float frameTime(int frameIndex) const override { return frames_[static_cast<size_t>(frameIndex) * 5]; }
    void apply(Skeleton& skeleton, float time, float alpha) const override;

private:
    Keys<float> frames_;  // time, r, g, b, a
};

}  // namespace skeleton
