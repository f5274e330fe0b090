// Interval actions: elapsed time and normalised time. Main thread only.
#include "engine/scene/ActionInterval.h"

#include <algorithm>
#include <cfloat>

namespace engine {

ActionInterval::ActionInterval() = default;

bool ActionInterval::initWithDuration(float duration) {
    // Not (duration > FLT_EPSILON) so that NaN also takes the smallest duration.
    _duration = duration > FLT_EPSILON ? duration : FLT_EPSILON;
    _elapsed = 0.0f;
    _firstTick = true;
    return true;
}

void ActionInterval::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    _elapsed = 0.0f;
    _firstTick = true;
}

void ActionInterval::step(float dt) {
    if (_firstTick) {
        _firstTick = false;
        _elapsed = 0.0f;
    } else {
        _elapsed += dt;
    }
    update(std::max(0.0f, std::min(1.0f, _elapsed / _duration)));
}

bool ActionInterval::isDone() const { return _elapsed >= _duration; }

}  // namespace engine
