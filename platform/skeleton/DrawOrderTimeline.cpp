// A draw order holds from its key until the next one. Main thread.
#include "skeleton/DrawOrderTimeline.h"

#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonMath.h"

namespace skeleton {

// Switches a skeleton's draw order at keyed times, without blending, so apply ignores its alpha.
// Times and orders are parallel arrays sized together by the constructor; setFrame fills both at
// one index.
DrawOrderTimeline::DrawOrderTimeline(int frameCount, int slotCount, std::pmr::memory_resource* keys)
    : Timeline(TimelineType::DrawOrder),
      slotCount_(slotCount),
      times_(static_cast<size_t>(frameCount > 0 ? frameCount : 0), keys),
      orders_(times_.size()) {}

void DrawOrderTimeline::setFrame(int frameIndex, float time, std::vector<int> drawOrder) {
    if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= times_.size()) return;
    times_[static_cast<size_t>(frameIndex)] = time;
    orders_[static_cast<size_t>(frameIndex)] = std::move(drawOrder);
}

void DrawOrderTimeline::apply(Skeleton& skeleton, float time, float) const {
    if (times_.empty() || !(time >= times_[0])) return;
    // The time is at or past the first key here, so the subtraction cannot go below zero: with
    // keys at 0, 1 and 2, time 1.5 picks key 1.
    const std::vector<int>& order = orders_[static_cast<size_t>(upperFrame(times_, time) - 1)];
    auto& drawOrder = skeleton.drawOrder();
    const auto& slots = skeleton.slots();
    // An order whose length differs from the slot count is treated like an empty one.
    if (order.empty() || order.size() != slots.size()) {
        for (size_t i = 0; i < slots.size(); ++i) drawOrder[i] = slots[i].get();
        return;
    }
    for (size_t i = 0; i < order.size(); ++i) {
        int index = order[i];
        if (index < 0 || static_cast<size_t>(index) >= slots.size()) return;
        drawOrder[i] = slots[static_cast<size_t>(index)].get();
    }
}

}  // namespace skeleton
