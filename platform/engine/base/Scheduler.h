// The scheduler: timed callbacks per target (interval 0 = every frame), per-frame updates,
// script function entries, and the one queue of functions to run on the main thread.
// update() runs on the main thread; performFunctionInMainThread() may be called from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/Liveness.h"
#include "engine/base/Ref.h"
#include "engine/script/ScriptHandler.h"

namespace engine {

class Scheduler : public Ref {
public:
    using Callback = std::function<void(float)>;

    Scheduler();
    ~Scheduler() override;

    // Calls `callback` every `interval` seconds (0 = every frame) for (target, key).
    // Scheduling the same (target, key) again replaces the interval.
    void schedule(Callback callback, void* target, const std::string& key, float interval,
                  bool paused);
    void unschedule(const std::string& key, void* target);
    void unscheduleAllForTarget(void* target);
    bool isScheduled(const std::string& key, void* target) const;
    void pauseTarget(void* target);
    void resumeTarget(void* target);

    // Script entries: `handler` runs with the elapsed time until the entry is unscheduled,
    // which drops it.
    unsigned int scheduleScriptFunc(ScriptHandler handler, float interval, bool paused);
    void unscheduleScriptEntry(unsigned int id);

    // Queues `function` to run on the main thread during the next update(). Any thread.
    void performFunctionInMainThread(std::function<void()> function);
    // As above, for an owner: the function is dropped when `owner` has ended by the time
    // it would run. Any thread.
    void performFunctionInMainThread(const Liveness& owner, std::function<void()> function) {
        performFunctionInMainThread(Liveness::guard(owner.watch(), std::move(function)));
    }

    // One frame: runs due timers, then drains the main-thread queue.
    void update(float dt);
    // Runs only the main-thread queue (used while the director is paused).
    void runFunctionsFromOtherThreads();

    float getTimeScale() const { return _timeScale; }
    void setTimeScale(float scale) { _timeScale = scale; }

private:
    struct Timer {
        void* target;
        std::string key;
        Callback callback;
        float interval;
        float elapsed;
        bool paused;
        bool removed;
        unsigned int scriptId;  // non-zero for script entries
    };
    std::vector<Timer> _timers;
    std::vector<void*> _pausedTargets;
    unsigned int _nextScriptId = 0;
    bool _updating = false;
    float _timeScale = 1.0f;

    std::mutex _functionsMutex;  // guards _functionsToPerform
    std::vector<std::function<void()>> _functionsToPerform;

    bool isTargetPaused(void* target) const;
    void compact();
};

}  // namespace engine
