// The director: frame period, running scene, one frame step, pause/resume and
// animation stop/start. Owns the scheduler. Main thread only.
#pragma once

#include "engine/base/Scheduler.h"

namespace engine {

class ActionManager;
class Scene;

class Director {
public:
    static Director* getInstance();

    void setAnimationInterval(double seconds) { _animationInterval = seconds; }
    double getAnimationInterval() const { return _animationInterval; }

    void runWithScene(Scene* scene);
    void replaceScene(Scene* scene);
    Scene* getRunningScene() const { return _runningScene; }

    // One frame with elapsed time dt: scheduler (unless paused), visit, pool drain.
    // Does nothing while the animation is stopped.
    void mainLoop(float dt);

    void pause();
    void resume();
    bool isPaused() const { return _paused; }
    void stopAnimation() { _animating = false; }
    void startAnimation() { _animating = true; }
    bool isAnimating() const { return _animating; }

    unsigned int getTotalFrames() const { return _totalFrames; }
    Scheduler* getScheduler() const { return _scheduler; }
    ActionManager* getActionManager() const { return _actionManager; }

    // Ends the running scene and drains the pool (host shutdown).
    void end();

private:
    Director();
    double _animationInterval = 1.0 / 60.0;
    Scene* _runningScene = nullptr;  // retained
    Scheduler* _scheduler;           // owned (count held)
    ActionManager* _actionManager;   // owned (count held); stepped by the scheduler
    bool _paused = false;
    bool _animating = true;
    unsigned int _totalFrames = 0;
};

}  // namespace engine
