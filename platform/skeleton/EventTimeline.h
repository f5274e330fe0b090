// Keys of named events that fire as the animation passes them; poses nothing.
// Owns its events. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "skeleton/Event.h"
#include "skeleton/Timeline.h"

namespace skeleton {

class EventTimeline : public Timeline {
public:
    explicit EventTimeline(int frameCount, std::pmr::memory_resource* keys = std::pmr::new_delete_resource());

    void setFrame(int frameIndex, std::unique_ptr<Event> event, float time);
    const Event& frameEvent(int frameIndex) const { return *events_[static_cast<size_t>(frameIndex)]; }
    // Appends the events keyed after `afterTime` and at or before `untilTime`.
    void collect(float afterTime, float untilTime, std::vector<const Event*>& out) const;

    int frameCount() const override { return static_cast<int>(times_.size()); }
    float frameTime(int frameIndex) const override { return times_[static_cast<size_t>(frameIndex)]; }
    void apply(Skeleton&, float, float) const override {}

private:
    Keys<float> times_;
    std::vector<std::unique_ptr<Event>> events_;
};

}  // namespace skeleton
