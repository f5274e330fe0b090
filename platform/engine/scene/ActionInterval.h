// An action with a duration: each step adds the frame's time to the elapsed time and applies
// update(t) with t = elapsed / duration clamped to 0..1. The first step after a start runs at
// t = 0, so an action of duration d finishes on the step where the elapsed time reaches d.
// Main thread only.
#pragma once

#include "engine/scene/Action.h"

namespace engine {

class ActionInterval : public Action {
public:
    // A duration of zero or less is kept as the smallest positive float, so t stays defined
    // and the action ends one step after its t = 0 step.
    bool initWithDuration(float duration);

    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool isDone() const override;

    ActionInterval* clone() const override = 0;
    ActionInterval* reverse() const override = 0;

    float getDuration() const { return _duration; }
    float getElapsed() const { return _elapsed; }

protected:
    ActionInterval();

    float _duration = 0.0f;
    float _elapsed = 0.0f;
    bool _firstTick = true;
};

}  // namespace engine
