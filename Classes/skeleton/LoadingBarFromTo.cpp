// Progress-bar tween. Main thread only.
#include "skeleton/LoadingBarFromTo.h"

#include "app/GameLog.h"
#include "engine/scene/ProgressTimer.h"

// Builds a timed action that moves a progress timer linearly between two percentages. The interval
// base keeps the duration, and update computes the percentage from the progress value it is given,
// so no rounding error builds up from frame to frame. clone and reverse go through create, so
// their results are autoreleased and start without a target.
LoadingBarFromTo* LoadingBarFromTo::create(float duration, float fromPercent, float toPercent) {
    LoadingBarFromTo* action = new LoadingBarFromTo();
    if (!action->initWithDuration(duration, fromPercent, toPercent)) {
        action->release();
        return nullptr;
    }
    action->autorelease();
    return action;
}

LoadingBarFromTo::LoadingBarFromTo() = default;
LoadingBarFromTo::~LoadingBarFromTo() = default;

bool LoadingBarFromTo::initWithDuration(float duration, float from, float to) {
    if (!engine::ActionInterval::initWithDuration(duration)) return false;
    fromPercent = from;
    toPercent = to;
    return true;
}

void LoadingBarFromTo::startWithTarget(engine::Node* target) {
    // The base call stores the target that update later reads. A target of another type is logged
    // here once, and update then passes over it silently.
    engine::ActionInterval::startWithTarget(target);
    if (target && !dynamic_cast<engine::ProgressTimer*>(target))
        __log("LoadingBarFromTo: target is not a progress timer, nothing to fill");
}

// From 20 to 80, a t of 0.25 gives 20 + 60 * 0.25 = 35. A start above the end makes the bar
// shrink.
void LoadingBarFromTo::update(float t) {
    // Any other node has no percentage: writing one through a cast would corrupt it.
    if (auto* bar = dynamic_cast<engine::ProgressTimer*>(_target))
        bar->setPercentage(fromPercent + (toPercent - fromPercent) * t);
}

LoadingBarFromTo* LoadingBarFromTo::clone() const { return create(_duration, fromPercent, toPercent); }

LoadingBarFromTo* LoadingBarFromTo::reverse() const { return create(_duration, toPercent, fromPercent); }
