// The action manager's bookkeeping when actions change it from inside a step: a node removed
// while its actions are being stepped, an action stopping itself, an action added mid-pass;
// and actions waiting while their node is off the scene.
#include <gtest/gtest.h>

#include <functional>

#include "engine/base/Director.h"
#include "engine/scene/ActionInterval.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Scene.h"
#include "skeleton/LoadingBarFromTo.h"
#include "skeleton/ShockMapAction.h"

namespace {

const float kDt = 1.0f / 64;
void frame() { engine::Director::getInstance()->mainLoop(kDt); }

// Counts its steps and runs `onUpdate` inside each one.
class ProbeAction : public engine::ActionInterval {
public:
    static ProbeAction* create(float duration, std::function<void(ProbeAction*)> onUpdate) {
        auto* a = new ProbeAction(std::move(onUpdate));
        a->initWithDuration(duration);
        a->autorelease();
        return a;
    }
    ~ProbeAction() override { ++destroyed; }
    void update(float) override {
        ++updates;
        if (_onUpdate) _onUpdate(this);
    }
    ProbeAction* clone() const override { return nullptr; }
    ProbeAction* reverse() const override { return nullptr; }
    int updates = 0;
    static int destroyed;

private:
    explicit ProbeAction(std::function<void(ProbeAction*)> f) : _onUpdate(std::move(f)) {}
    std::function<void(ProbeAction*)> _onUpdate;
};
int ProbeAction::destroyed = 0;

class ActionManagerSafety : public ::testing::Test {
protected:
    void SetUp() override {
        scene = engine::Scene::create();
        engine::Director::getInstance()->runWithScene(scene);
        ProbeAction::destroyed = 0;
    }
    engine::Scene* scene = nullptr;
};

TEST_F(ActionManagerSafety, NodeRemovedDuringItsOwnStepStopsTheRestCleanly) {
    engine::Node* node = engine::Node::create();
    node->setPosition(0, 100);
    scene->addChild(node);
    node->retain();  // the test's own look at the node
    // The probe comes first, so the shake behind it is removed while the pass is under way.
    auto* probe = ProbeAction::create(10, [node](ProbeAction* self) {
        if (self->updates == 3) node->removeFromParent();
    });
    node->runAction(probe);
    node->runAction(ShockMapAction::create(1, 10));
    frame();
    EXPECT_EQ(90, node->getPositionY());
    frame();
    frame();  // the probe removes the node; the shake does not step again
    EXPECT_EQ(100, node->getPositionY());
    EXPECT_EQ(0u, node->getNumberOfRunningActions());
    EXPECT_EQ(nullptr, node->getParent());
    EXPECT_EQ(1u, node->getReferenceCount());  // the manager gave back its count
    EXPECT_EQ(1, ProbeAction::destroyed);
    frame();
    EXPECT_EQ(100, node->getPositionY());
    node->release();
}

TEST_F(ActionManagerSafety, ActionsStoppedOrAddedMidPass) {
    auto* bar = engine::ProgressTimer::create();
    scene->addChild(bar);
    ProbeAction* late = nullptr;
    // Stops every action of its target (itself included) on its second step, and starts one
    // more on the first: the new action takes its first step on the next frame.
    auto* probe = ProbeAction::create(10, [bar, &late](ProbeAction* self) {
        if (self->updates == 1) {
            late = ProbeAction::create(10, nullptr);
            bar->runAction(late);
        }
        if (self->updates == 2) bar->stopAllActions();
    });
    bar->runAction(probe);
    bar->runAction(LoadingBarFromTo::create(1, 0, 100));
    frame();
    EXPECT_EQ(3u, bar->getNumberOfRunningActions());
    EXPECT_EQ(0, late->updates);
    EXPECT_EQ(0, bar->getPercentage());
    frame();
    EXPECT_EQ(0u, bar->getNumberOfRunningActions());
    EXPECT_EQ(2, ProbeAction::destroyed);
    EXPECT_EQ(0, bar->getPercentage());  // the tween behind the probe never took its second step
    frame();
    EXPECT_EQ(0, bar->getPercentage());
}

TEST_F(ActionManagerSafety, ActionsWaitWhileTheirNodeIsOffTheScene) {
    auto* bar = engine::ProgressTimer::create();
    bar->retain();
    bar->setPercentage(7);
    bar->runAction(LoadingBarFromTo::create(1, 20, 60));
    frame();
    frame();
    EXPECT_EQ(7, bar->getPercentage());
    EXPECT_EQ(1u, bar->getNumberOfRunningActions());
    scene->addChild(bar);
    frame();
    EXPECT_EQ(20, bar->getPercentage());
    frame();
    EXPECT_FLOAT_EQ(20 + 40 * kDt, bar->getPercentage());
    // Taken off without cleanup: the tween pauses and goes on when the bar is back.
    bar->removeFromParentAndCleanup(false);
    frame();
    EXPECT_FLOAT_EQ(20 + 40 * kDt, bar->getPercentage());
    scene->addChild(bar);
    frame();
    EXPECT_FLOAT_EQ(20 + 80 * kDt, bar->getPercentage());
    // A running action cannot be started a second time.
    auto* tween = LoadingBarFromTo::create(1, 0, 10);
    bar->runAction(tween);
    bar->runAction(tween);
    EXPECT_EQ(2u, bar->getNumberOfRunningActions());
    bar->removeFromParent();
    EXPECT_EQ(0u, bar->getNumberOfRunningActions());
    EXPECT_EQ(1u, bar->getReferenceCount());
    bar->release();
}

TEST_F(ActionManagerSafety, PausedDirectorFreezesActions) {
    auto* bar = engine::ProgressTimer::create();
    scene->addChild(bar);
    bar->runAction(LoadingBarFromTo::create(1, 0, 64));
    frame();
    frame();
    engine::Director::getInstance()->pause();
    frame();
    engine::Director::getInstance()->resume();
    EXPECT_FLOAT_EQ(1, bar->getPercentage());
    frame();
    EXPECT_FLOAT_EQ(2, bar->getPercentage());
}

}  // namespace
