// Colour keys interpolate each component. Main thread.
#include "skeleton/ColorTimeline.h"

#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonMath.h"
#include "skeleton/Slot.h"

namespace skeleton {

// Eases a slot's colour towards its keys. Key n starts at index 5n of one flat array, which the
// constructor sizes, setFrame fills and apply reads, shaping the way between two keys with the
// base class's curves.
ColorTimeline::ColorTimeline(int frameCount, std::pmr::memory_resource* keys)
    : CurveTimeline(TimelineType::Color, frameCount, keys),
      frames_(static_cast<size_t>(frameCount > 0 ? frameCount : 0) * 5, keys) {}

void ColorTimeline::apply(Skeleton& skeleton, float time, float alpha) const {
    Slot* slot = skeleton.slotAt(slotIndex);
    // The negated test also turns away a NaN time, which would otherwise reach the key search.
    if (!slot || frames_.empty() || !(time >= frames_[0])) return;
    float c[4];
    size_t last = frames_.size() - 5;
    if (time >= frames_[last]) {
        for (int k = 0; k < 4; ++k) c[k] = frames_[last + 1 + k];
    } else {
        int next = upperInnerFrame(frames_, 5, time);
        size_t p = static_cast<size_t>(next - 1) * 5, n = static_cast<size_t>(next) * 5;
        float percent = curvePercentAt(next - 1, time, frames_[p], frames_[n]);
        for (int k = 0; k < 4; ++k) c[k] = frames_[p + 1 + k] + (frames_[n + 1 + k] - frames_[p + 1 + k]) * percent;
    }
    // A partial alpha moves the slot's current colour part way: red 1 with key 0.6 and alpha 0.25
    // becomes 0.9.
    if (alpha < 1) {
        slot->r += (c[0] - slot->r) * alpha;
        slot->g += (c[1] - slot->g) * alpha;
        slot->b += (c[2] - slot->b) * alpha;
        slot->a += (c[3] - slot->a) * alpha;
    } else {
        slot->r = c[0];
        slot->g = c[1];
        slot->b = c[2];
        slot->a = c[3];
    }
}

}  // namespace skeleton
