// A named animation: timelines that pose a skeleton over `duration` seconds.
// Owns its timelines; owned by SkeletonData. Main thread.
#pragma once

#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

#include "skeleton/Event.h"
#include "skeleton/Timeline.h"

namespace skeleton {

class EventTimeline;
class Skeleton;

class Animation {
public:
    // `timelineCapacity` is the number of timelines the animation is expected to hold.
    Animation(std::string name, size_t timelineCapacity);
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    const std::string& name() const { return name_; }
    // Where the reader makes this animation's timelines keep their keys: blocks that
    // grow as the keys come and go only with the animation. Timelines made with it must
    // belong to this animation.
    std::pmr::memory_resource* keyStore() { return &keyStore_; }
    size_t timelineCapacity() const { return timelineCapacity_; }
    const std::vector<std::unique_ptr<Timeline>>& timelines() const { return timelines_; }
    void addTimeline(std::unique_ptr<Timeline> timeline);

    float duration = 0.0f;

    // Poses the skeleton at `time`; a looping animation wraps time by its duration.
    // With `events`, appends the events passed after lastTime up to time (see collectEvents).
    void apply(Skeleton& skeleton, float lastTime, float time, bool loop,
               std::vector<const Event*>* events) const;
    // The same, blending from the current pose by alpha (0-1).
    void mix(Skeleton& skeleton, float lastTime, float time, bool loop,
             std::vector<const Event*>* events, float alpha) const;
    // Appends the events keyed after lastTime and at or before time, both counted from the
    // animation's start on a clock that does not wrap. A looping animation fires its
    // keys once per pass, over the last 65 passes of the step at most, and none for an
    // infinite time; a negative lastTime fires the keys at time 0.
    void collectEvents(float lastTime, float time, bool loop, std::vector<const Event*>& out) const;

private:
    std::string name_;
    size_t timelineCapacity_;
    // Declared before the timelines, so that it outlives them.
    std::pmr::monotonic_buffer_resource keyStore_;
    std::vector<std::unique_ptr<Timeline>> timelines_;
    // Those of the timelines that are event timelines, in order: a state's every update
    // looks for events, in animations that mostly have none.
    std::vector<const EventTimeline*> eventTimelines_;
};

}  // namespace skeleton
