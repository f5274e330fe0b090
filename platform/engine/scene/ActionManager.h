// The action manager, owned by the director and stepped once per frame through its
// scheduler. It retains each running action and its target until the action is removed, so
// neither dies while it runs; removing an action (finished or not) stops it first.
// Main thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {

class Action;
class Node;

class ActionManager : public Ref {
public:
    ActionManager();
    ~ActionManager() override;

    // Starts `action` on `target`; a paused action waits until its target is resumed.
    // An action already running is refused (one action drives one target).
    void addAction(Action* action, Node* target, bool paused);
    void removeAction(Action* action);
    void removeAllActionsFromTarget(Node* target);
    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    size_t getNumberOfRunningActionsInTarget(const Node* target) const;

    // One frame: steps every unpaused action present when the pass starts, then removes the
    // finished ones. Actions added during the pass take their first step on the next frame.
    void update(float dt);

private:
    struct Entry {
        Action* action;  // retained
        Node* target;    // retained
        bool paused;
        bool removed;    // stopped; its counts are given back by sweep()
    };
    std::vector<Entry> _entries;
    // Non-zero while entries are being walked (a pass, or stop() calls during a removal);
    // entries are then only appended or marked, never erased.
    int _walking = 0;

    // Marks the entries matching `match` as removed, then stops their actions.
    template <class Match>
    void removeWhere(Match match);
    void sweep();
};

}  // namespace engine
