// Frame storage shared by translate and scale keys: time, x, y per frame.
// Value type owned by its timeline. Main thread.
#pragma once

#include <vector>

#include "skeleton/CurveTimeline.h"
#include "skeleton/SkeletonMath.h"

namespace skeleton {

struct TwoValueFrames {
    TwoValueFrames(int frameCount, std::pmr::memory_resource* keys)
        : frames(static_cast<size_t>(frameCount > 0 ? frameCount : 0) * 3, keys) {}

    int count() const { return static_cast<int>(frames.size() / 3); }
    void set(int frameIndex, float time, float x, float y) {
        size_t i = static_cast<size_t>(frameIndex) * 3;
        if (frameIndex < 0 || i >= frames.size()) return;
        frames[i] = time;
        frames[i + 1] = x;
        frames[i + 2] = y;
    }
    // Interpolated x, y at `time`; false before the first key.
    // In line: an animation applies translate and scale keys in line (Timeline::Direct).
    [[gnu::always_inline]] bool sample(const CurveTimeline& curves, float time, float& x, float& y) const {
        if (frames.empty() || !(time >= frames[0])) return false;
        size_t last = frames.size() - 3;
        if (time >= frames[last]) {
            x = frames[last + 1];
            y = frames[last + 2];
            return true;
        }
        int next = upperInnerFrame(frames, 3, time);
        size_t p = static_cast<size_t>(next - 1) * 3, n = static_cast<size_t>(next) * 3;
        float percent = curves.curvePercentAt(next - 1, time, frames[p], frames[n]);
        x = frames[p + 1] + (frames[n + 1] - frames[p + 1]) * percent;
        y = frames[p + 2] + (frames[n + 2] - frames[p + 2]) * percent;
        return true;
    }

    Keys<float> frames;
};

}  // namespace skeleton
