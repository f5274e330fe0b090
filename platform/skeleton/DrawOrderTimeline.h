// Keys of the order in which slots are drawn; an empty order is the setup order.
// Owned by its Animation. Main thread.
#pragma once

#include <vector>

#include "skeleton/Timeline.h"

namespace skeleton {

class DrawOrderTimeline : public Timeline {
public:
    DrawOrderTimeline(int frameCount, int slotCount, std::pmr::memory_resource* keys = std::pmr::new_delete_resource());

    int slotCount() const { return slotCount_; }
    // `drawOrder` lists slot indices, first drawn first; it must be empty or a
    // permutation of the slot indices.
    void setFrame(int frameIndex, float time, std::vector<int> drawOrder);
    const std::vector<int>& frameDrawOrder(int frameIndex) const { return orders_[static_cast<size_t>(frameIndex)]; }

    int frameCount() const override { return static_cast<int>(times_.size()); }
    float frameTime(int frameIndex) const override { return times_[static_cast<size_t>(frameIndex)]; }
    void apply(Skeleton& skeleton, float time, float alpha) const override;

private:
    int slotCount_;
    Keys<float> times_;
    std::vector<std::vector<int>> orders_;
};

}  // namespace skeleton
