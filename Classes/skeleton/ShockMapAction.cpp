// Screen shake. Main thread only.
#include "skeleton/ShockMapAction.h"

#include <climits>

#include "engine/scene/Node.h"

namespace {
// The step length the countdown is sized with (one step per frame at about 60 frames a second).
const double kStepSeconds = 0.0166666;

int countdownFor(float duration) {
    double steps = duration / kStepSeconds;
    // Every negative countdown acts alike (the first acting step restores), and huge or NaN
    // values cannot be converted to int: keep the counter far from overflow.
    if (steps != steps) return 0;
    if (steps < -1.0) return -1;
    if (steps > INT_MAX / 2) return INT_MAX / 2;
    return static_cast<int>(steps);
}
}  // namespace

ShockMapAction* ShockMapAction::create(float duration, int amplitude) {
    ShockMapAction* action = new ShockMapAction();
    if (!action->initWithDuration(duration, amplitude)) {
        action->release();
        return nullptr;
    }
    action->autorelease();
    return action;
}

ShockMapAction::ShockMapAction() = default;

ShockMapAction::~ShockMapAction() {
    if (_target) _target->setPositionY(startY);
}

bool ShockMapAction::initWithDuration(float duration, int amp) {
    if (!engine::ActionInterval::initWithDuration(duration)) return false;
    amplitude = static_cast<float>(amp);
    stepsLeft = stepsTotal = countdownFor(duration);
    finished = false;
    return true;
}

void ShockMapAction::startWithTarget(engine::Node* target) {
    engine::ActionInterval::startWithTarget(target);
    if (target) startY = target->getPositionY();
}

void ShockMapAction::update(float t) {
    if (++callCount % 2 == 0) return;
    --stepsLeft;
    if (finished || !_target) return;
    if (stepsLeft < 0) {
        finished = true;
        _target->setPositionY(startY);
    } else {
        amplitude = -amplitude;
        _target->setPositionY(_target->getPositionY() + amplitude);
    }
    if ((stepsTotal - stepsLeft) % 2 == 0) amplitude *= (1.0f - t);
}

void ShockMapAction::stop() {
    if (_target && !isDone()) _target->setPositionY(startY);
    engine::ActionInterval::stop();
}

ShockMapAction* ShockMapAction::clone() const { return nullptr; }

ShockMapAction* ShockMapAction::reverse() const { return nullptr; }
