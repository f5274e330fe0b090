// Progress-bar tween: moves a progress timer's percentage from one value to another over a
// duration. Made by create() and autoreleased; run and released by the engine's action
// manager. Main thread only.
#pragma once

#include "engine/scene/ActionInterval.h"

class LoadingBarFromTo : public engine::ActionInterval {
public:
    static LoadingBarFromTo* create(float duration, float fromPercent, float toPercent);
    ~LoadingBarFromTo() override;

    bool initWithDuration(float duration, float fromPercent, float toPercent);

    void startWithTarget(engine::Node* target) override;
    // Sets the target's percentage to fromPercent + (toPercent - fromPercent) * t.
    void update(float t) override;
    // Same duration and percentages.
    LoadingBarFromTo* clone() const override;
    // Same duration, percentages swapped.
    LoadingBarFromTo* reverse() const override;

    float getFromPercent() const { return fromPercent; }
    float getToPercent() const { return toPercent; }

protected:
    LoadingBarFromTo();

    float toPercent = 0.0f;
    float fromPercent = 0.0f;
};
