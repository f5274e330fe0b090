// Base of the engine's actions: something started on a target node, stepped once per frame
// by the director's ActionManager, and stopped when done or removed. Actions are Refs made by
// static create functions; the manager retains them while they run. Main thread only.
#pragma once

#include "engine/base/Ref.h"

namespace engine {

class Node;

class Action : public Ref {
public:
    ~Action() override;

    // Binds the action to `target` (not retained: the manager keeps the target alive while
    // the action runs). Called by the manager when the action is added.
    virtual void startWithTarget(Node* target);
    // Detaches the target. The manager calls it when the action finishes and when it is
    // removed before finishing, so a stopped action never points at a node.
    virtual void stop();
    // One frame with the elapsed time in seconds.
    virtual void step(float dt) = 0;
    // Applies the normalised time t (0 to 1).
    virtual void update(float t);
    virtual bool isDone() const = 0;

    // A new, autoreleased action doing the same (or the reverse); null when the action
    // cannot be copied or reversed.
    virtual Action* clone() const = 0;
    virtual Action* reverse() const = 0;

    Node* getTarget() const { return _target; }

protected:
    Action();

    Node* _target = nullptr;  // weak; set between startWithTarget and stop
};

}  // namespace engine
