// The scheduler. Timers are kept in one vector; removal during update() only marks them,
// and compact() sweeps after the pass. Main thread, but for performFunctionInMainThread.
#include "engine/base/Scheduler.h"

#include <algorithm>
#include <memory>

#include "engine/base/ScriptEngineProtocol.h"

namespace engine {

// Keeps the timers of targets and of script handlers in one vector, steps them once per update(),
// then runs the functions that other threads have queued. A timer taken out is marked first and
// erased by compact(), which does nothing during a pass, so callbacks may schedule and unschedule.
// Script timers carry a non-zero id, by which unscheduling per target passes them over. The queue
// has its own mutex; the timers have none.
ScriptEngineManager* ScriptEngineManager::getInstance() {
    static ScriptEngineManager manager;
    return &manager;
}

Scheduler::Scheduler() = default;
Scheduler::~Scheduler() = default;

void Scheduler::schedule(Callback callback, void* target, const std::string& key, float interval,
                         bool paused) {
    // A repeated (target, key) swaps interval and callback but keeps the elapsed time and the
    // paused flag, so `paused` has no effect then. With 0.4 s gathered, a new interval of 0.3 is
    // due on the next update.
    for (Timer& t : _timers) {
        if (!t.removed && t.target == target && t.key == key && t.scriptId == 0) {
            t.interval = interval;
            t.callback = std::move(callback);
            return;
        }
    }
    _timers.push_back(Timer{target, key, std::move(callback), interval, 0.0f, paused, false, 0});
}

void Scheduler::unschedule(const std::string& key, void* target) {
    for (Timer& t : _timers)
        if (t.target == target && t.key == key && t.scriptId == 0) t.removed = true;
    compact();
}

void Scheduler::unscheduleAllForTarget(void* target) {
    for (Timer& t : _timers)
        if (t.target == target && t.scriptId == 0) t.removed = true;
    // Forgets the pause as well, or a later object at the same address would start paused.
    _pausedTargets.erase(std::remove(_pausedTargets.begin(), _pausedTargets.end(), target),
                         _pausedTargets.end());
    compact();
}

bool Scheduler::isScheduled(const std::string& key, void* target) const {
    for (const Timer& t : _timers)
        if (!t.removed && t.target == target && t.key == key) return true;
    return false;
}

void Scheduler::pauseTarget(void* target) {
    if (!isTargetPaused(target)) _pausedTargets.push_back(target);
}

void Scheduler::resumeTarget(void* target) {
    _pausedTargets.erase(std::remove(_pausedTargets.begin(), _pausedTargets.end(), target),
                         _pausedTargets.end());
}

bool Scheduler::isTargetPaused(void* target) const {
    return target &&
           std::find(_pausedTargets.begin(), _pausedTargets.end(), target) != _pausedTargets.end();
}

unsigned int Scheduler::scheduleScriptFunc(ScriptHandler handler, float interval, bool paused) {
    unsigned int id = ++_nextScriptId;
    // update() copies a callback before calling it; through the shared pointer both copies use one
    // handler, which stays alive if its entry is unscheduled while it runs.
    auto shared = std::make_shared<ScriptHandler>(std::move(handler));
    Callback call = [shared](float dt) { shared->call({dt}); };
    _timers.push_back(Timer{nullptr, std::string(), std::move(call), interval, 0.0f, paused, false, id});
    return id;
}

void Scheduler::unscheduleScriptEntry(unsigned int id) {
    for (Timer& t : _timers)
        if (t.scriptId == id) t.removed = true;
    compact();
}

void Scheduler::performFunctionInMainThread(std::function<void()> function) {
    std::lock_guard<std::mutex> lock(_functionsMutex);
    _functionsToPerform.push_back(std::move(function));
}

void Scheduler::update(float dt) {
    dt *= _timeScale;
    _updating = true;
    // Timers added during this pass start on the next frame.
    const size_t count = _timers.size();
    for (size_t i = 0; i < count; ++i) {
        if (_timers[i].removed || _timers[i].paused || isTargetPaused(_timers[i].target)) continue;
        // A callback that adds a timer can reallocate the vector, so t must not be used once cb
        // has been called.
        Timer& t = _timers[i];
        t.elapsed += dt;
        if (t.interval <= 0.0f) {
            float elapsed = t.elapsed;
            t.elapsed = 0.0f;
            Callback cb = t.callback;  // the callback may unschedule itself
            cb(elapsed);
        } else if (t.elapsed >= t.interval) {
            // The callback gets all the time gathered and the excess is not carried over: with
            // interval 0.5 and dt 0.2 it fires on the third update with 0.6, then counts from 0.
            float elapsed = t.elapsed;
            t.elapsed = 0.0f;
            Callback cb = t.callback;
            cb(elapsed);
        }
    }
    _updating = false;
    compact();
    runFunctionsFromOtherThreads();
}

void Scheduler::runFunctionsFromOtherThreads() {
    std::vector<std::function<void()>> functions;
    {
        // Held only for the swap, so a running function can queue another without deadlocking on
        // this mutex.
        std::lock_guard<std::mutex> lock(_functionsMutex);
        functions.swap(_functionsToPerform);
    }
    // Functions queued by these calls run on the next frame.
    for (auto& f : functions) f();
}

void Scheduler::compact() {
    if (_updating) return;
    _timers.erase(std::remove_if(_timers.begin(), _timers.end(),
                                 [](const Timer& t) { return t.removed; }),
                  _timers.end());
}

}  // namespace engine
