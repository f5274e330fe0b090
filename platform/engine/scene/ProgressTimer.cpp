// The progress timer node. Main thread only.
#include "engine/scene/ProgressTimer.h"

#include <algorithm>

namespace engine {

ProgressTimer* ProgressTimer::create() {
    ProgressTimer* timer = new ProgressTimer();
    timer->autorelease();
    return timer;
}

ProgressTimer::ProgressTimer() = default;

void ProgressTimer::setPercentage(float percentage) {
    // max(0, min(100, NaN)) gives 100: a NaN never reaches the field.
    _percentage = std::max(0.0f, std::min(100.0f, percentage));
}

}  // namespace engine
