// Event keys are found by binary search over their times. Main thread.
#include "skeleton/EventTimeline.h"

#include "skeleton/SkeletonMath.h"

namespace skeleton {

// Hands out the events whose keys fall within a span of time. The constructor sizes times and
// events alike, setFrame takes ownership of each event, and collect lends out plain pointers to
// them.
EventTimeline::EventTimeline(int frameCount, std::pmr::memory_resource* keys)
    : Timeline(TimelineType::Event),
      times_(static_cast<size_t>(frameCount > 0 ? frameCount : 0), keys),
      events_(times_.size()) {}

void EventTimeline::setFrame(int frameIndex, std::unique_ptr<Event> event, float time) {
    if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= times_.size()) return;
    times_[static_cast<size_t>(frameIndex)] = time;
    events_[static_cast<size_t>(frameIndex)] = std::move(event);
}

void EventTimeline::collect(float afterTime, float untilTime, std::vector<const Event*>& out) const {
    // Keys at 1, 2 and 3 with a span from 1 to 3 give the last two.
    for (size_t i = static_cast<size_t>(upperFrame(times_, afterTime)); i < times_.size() && times_[i] <= untilTime; ++i)
        if (events_[i]) out.push_back(events_[i].get());
}

}  // namespace skeleton
