// Applies every timeline in order, the bone timelines in line; events are gathered per
// pass of a looping animation. Main thread.
#include "skeleton/Animation.h"

#include <algorithm>
#include <cmath>

#include "skeleton/EventTimeline.h"
#include "skeleton/RotateTimeline.h"
#include "skeleton/ScaleTimeline.h"
#include "skeleton/SkeletonMath.h"
#include "skeleton/TranslateTimeline.h"

namespace skeleton {

namespace {
// Passes fired for one call at most, so that a huge time step cannot stall the frame.
constexpr int kMaxPasses = 64;
}  // namespace

Animation::Animation(std::string name, size_t timelineCapacity)
    : name_(std::move(name)), timelineCapacity_(timelineCapacity) {
    timelines_.reserve(timelineCapacity);
}

void Animation::addTimeline(std::unique_ptr<Timeline> timeline) {
    if (timeline && timeline->type() == TimelineType::Event)
        eventTimelines_.push_back(static_cast<const EventTimeline*>(timeline.get()));
    timelines_.push_back(std::move(timeline));
}

void Animation::apply(Skeleton& skeleton, float lastTime, float time, bool loop,
                      std::vector<const Event*>* events) const {
    mix(skeleton, lastTime, time, loop, events, 1.0f);
}

void Animation::mix(Skeleton& skeleton, float lastTime, float time, bool loop,
                    std::vector<const Event*>* events, float alpha) const {
    if (events) collectEvents(lastTime, time, loop, *events);
    if (loop && duration > 0) time = fmodBy(time, duration);
    // The bone timelines in line, in order with the others: no call, and no saving and
    // restoring of registers, for most of the timelines of most animations.
    const Timeline::Bones bones = Timeline::bonesOf(skeleton);
    for (const auto& owned : timelines_) {
        const Timeline& timeline = *owned;
        switch (timeline.direct()) {
            case Timeline::Direct::Rotate:
                static_cast<const RotateTimeline&>(timeline).applyInline(bones, time, alpha);
                break;
            case Timeline::Direct::Translate:
                static_cast<const TranslateTimeline&>(timeline).applyInline(bones, time, alpha);
                break;
            case Timeline::Direct::Scale:
                static_cast<const ScaleTimeline&>(timeline).applyInline(bones, time, alpha);
                break;
            case Timeline::Direct::None: timeline.apply(skeleton, time, alpha); break;
        }
    }
}

void Animation::collectEvents(float lastTime, float time, bool loop, std::vector<const Event*>& out) const {
    if (!(time > lastTime)) return;
    auto collectAll = [this, &out](float after, float until) {
        for (const EventTimeline* timeline : eventTimelines_) timeline->collect(after, until, out);
    };
    if (!loop || !(duration > 0)) {
        collectAll(lastTime, loop ? time : std::min(time, duration));
        return;
    }
    // An endless clock has no pass to name.
    if (!std::isfinite(time)) return;
    // Pass k covers the absolute times from k * duration to (k + 1) * duration. Far enough
    // out (a tiny duration, a huge time) k + 1 is k again: those passes are one.
    const double first = lastTime < 0 ? 0.0 : std::floor(lastTime / duration);
    const double last = std::floor(time / duration);
    double k = std::max(first, last - kMaxPasses);
    for (int pass = 0; pass <= kMaxPasses && k <= last; ++pass) {
        float base = static_cast<float>(k * duration);
        collectAll(lastTime - base, std::min(time - base, duration));
        const double next = k + 1;
        if (next == k) break;
        k = next;
    }
}

}  // namespace skeleton
