// The director. Main thread only.
#include "engine/base/Director.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/renderer/Renderer.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/Scene.h"

namespace engine {

Director* Director::getInstance() {
    static Director* director = new Director();  // lives for the process
    return director;
}

Director::Director() : _scheduler(new Scheduler()), _actionManager(new ActionManager()) {
    // Scheduled first, so actions step before node updates, and not while paused.
    ActionManager* actions = _actionManager;
    _scheduler->schedule([actions](float dt) { actions->update(dt); }, actions, "__action_manager", 0.0f,
                         false);
}

void Director::runWithScene(Scene* scene) { replaceScene(scene); }

void Director::replaceScene(Scene* scene) {
    if (!scene || scene == _runningScene) return;
    scene->retain();
    if (_runningScene) {
        _runningScene->onExit();
        _runningScene->cleanup();
        _runningScene->release();
    }
    _runningScene = scene;
    _runningScene->onEnter();
}

void Director::mainLoop(float dt) {
    if (!_animating) {
        // Work from other threads still arrives while the animation is stopped.
        _scheduler->runFunctionsFromOtherThreads();
        return;
    }
    if (_paused)
        _scheduler->runFunctionsFromOtherThreads();
    else
        _scheduler->update(dt);
    if (_runningScene) {
        // Only a started renderer draws; without one the walk costs what it always did.
        if (Renderer* renderer = Renderer::getInstance())
            renderer->drawScene(*_runningScene);
        else
            _runningScene->visit();
    }
    ++_totalFrames;
    AutoreleasePool::getInstance()->clear();
}

void Director::pause() { _paused = true; }
void Director::resume() { _paused = false; }

void Director::end() {
    if (_runningScene) {
        _runningScene->onExit();
        _runningScene->cleanup();
        _runningScene->release();
        _runningScene = nullptr;
    }
    AutoreleasePool::getInstance()->clear();
}

}  // namespace engine
