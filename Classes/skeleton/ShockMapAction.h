// Screen shake: moves a node (in the game, the battle map) up and down with a decaying
// amplitude, one move every second step. Made by create() and autoreleased; run and released
// by the engine's action manager. Runs once: its counters are not reset on a restart.
// Main thread only.
#pragma once

#include "engine/scene/ActionInterval.h"

class ShockMapAction : public engine::ActionInterval {
public:
    static ShockMapAction* create(float duration, int amplitude);
    // Puts the target back at startY when it is still attached (started by hand, never
    // stopped); under the action manager the target is detached by stop() first.
    ~ShockMapAction() override;

    bool initWithDuration(float duration, int amplitude);

    void startWithTarget(engine::Node* target) override;
    void update(float t) override;
    // Removed before its duration ran out: puts the target back at startY while the target
    // is certainly alive. A shake that ran its full duration is left where its last step put it.
    void stop() override;
    // A shake cannot be copied or reversed: both give null.
    ShockMapAction* clone() const override;
    ShockMapAction* reverse() const override;

protected:
    ShockMapAction();

    float startY = 0.0f;
    float amplitude = 0.0f;
    int callCount = 0;
    int stepsLeft = 0;
    int stepsTotal = 0;
    bool finished = false;
};
