// The action manager. Entries live in one vector; removal marks and stops, and sweep()
// erases and gives back the counts once nobody is walking the vector. Counts are released
// after the entries are erased, because releasing a target may destroy a node whose
// destruction reaches back into this manager. Main thread only.
#include "engine/scene/ActionManager.h"

#include "engine/base/Log.h"
#include "engine/scene/Action.h"
#include "engine/scene/Node.h"

namespace engine {

ActionManager::ActionManager() = default;

ActionManager::~ActionManager() {
    removeWhere([](const Entry&) { return true; });
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
    if (!action || !target) return;
    for (const Entry& e : _entries) {
        if (!e.removed && e.action == action) {
            engine::log("ActionManager: action %p is already running", static_cast<void*>(action));
            return;
        }
    }
    action->retain();
    target->retain();
    _entries.push_back(Entry{action, target, paused, false});
    action->startWithTarget(target);
}

template <class Match>
void ActionManager::removeWhere(Match match) {
    std::vector<Action*> stopping;
    for (Entry& e : _entries) {
        if (!e.removed && match(e)) {
            e.removed = true;
            stopping.push_back(e.action);
        }
    }
    // The entries still hold their counts, so every action and target stays alive here even
    // when a stop() reaches back into the manager.
    ++_walking;
    for (Action* action : stopping) action->stop();
    --_walking;
    sweep();
}

void ActionManager::removeAction(Action* action) {
    removeWhere([action](const Entry& e) { return e.action == action; });
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    removeWhere([target](const Entry& e) { return e.target == target; });
}

void ActionManager::pauseTarget(Node* target) {
    for (Entry& e : _entries)
        if (e.target == target) e.paused = true;
}

void ActionManager::resumeTarget(Node* target) {
    for (Entry& e : _entries)
        if (e.target == target) e.paused = false;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
    size_t count = 0;
    for (const Entry& e : _entries)
        if (!e.removed && e.target == target) ++count;
    return count;
}

void ActionManager::update(float dt) {
    ++_walking;
    const size_t count = _entries.size();
    for (size_t i = 0; i < count; ++i) {
        // By index: a step may append entries and move the vector.
        if (_entries[i].removed || _entries[i].paused) continue;
        Action* action = _entries[i].action;
        action->step(dt);
        if (!_entries[i].removed && action->isDone()) {
            _entries[i].removed = true;
            action->stop();
        }
    }
    --_walking;
    sweep();
}

void ActionManager::sweep() {
    if (_walking > 0) return;
    std::vector<Entry> done;
    std::vector<Entry> kept;
    for (const Entry& e : _entries) (e.removed ? done : kept).push_back(e);
    if (done.empty()) return;
    _entries.swap(kept);
    for (const Entry& e : done) {
        e.action->release();
        e.target->release();
    }
}

}  // namespace engine
