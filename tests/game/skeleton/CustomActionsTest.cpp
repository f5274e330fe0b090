// The progress-bar tween and the screen shake, run from scripts on nodes of a running scene
// and stepped frame by frame through the director with a fixed frame time. Each frame's
// value is checked against the tween formula / the shake's step rules.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "engine/base/Director.h"
#include "engine/scene/Scene.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"

using testing_support::runScript;

namespace {

void frames(int n, float dt) {
    for (int i = 0; i < n; ++i) engine::Director::getInstance()->mainLoop(dt);
}

// Value of a script expression, evaluated now.
double eval(const std::string& expression) {
    EXPECT_EQ("", runScript("probe = " + expression));
    lua_State* L = testing_support::scriptState();
    lua_getglobal(L, "probe");
    double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

// The engine's interval clock: the first step runs at t = 0, each later one adds dt; the
// action is done on the step where the elapsed time reaches the duration.
struct Clock {
    float duration, dt, elapsed = 0.0f;
    bool first = true;
    Clock(float d, float step) : duration(d > FLT_EPSILON ? d : FLT_EPSILON), dt(step) {}
    float tick() {
        if (first)
            first = false;
        else
            elapsed += dt;
        float t = elapsed / duration;
        return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    }
    bool done() const { return elapsed >= duration; }
};

// The shake's step rules, applied to a y position.
struct ShakeModel {
    float startY, y, amplitude;
    int calls = 0, stepsLeft, stepsTotal;
    bool finished = false;
    ShakeModel(float duration, int amp, float y0)
        : startY(y0), y(y0), amplitude(static_cast<float>(amp)),
          stepsLeft(static_cast<int>(duration / 0.0166666)), stepsTotal(stepsLeft) {}
    void update(float t) {
        if (++calls % 2 == 0) return;
        --stepsLeft;
        if (finished) return;
        if (stepsLeft < 0) {
            finished = true;
            y = startY;
        } else {
            amplitude = -amplitude;
            y = y + amplitude;
        }
        if ((stepsTotal - stepsLeft) % 2 == 0) amplitude *= 1.0f - t;
    }
};

class CustomActions : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Director::getInstance()->runWithScene(engine::Scene::create());
        ASSERT_EQ("", runScript("scene = engine.Director:getInstance():getRunningScene()"));
    }
};

struct BarCase {
    const char* action;  // script expression making the action
    float duration, from, to, dt;
    std::vector<std::pair<int, float>> literal;  // (frame, percentage) fixed points
};

TEST_F(CustomActions, LoadingBarFromToFollowsItsTweenEveryFrame) {
    const float d64 = 1.0f / 64, d60 = 1.0f / 60;
    const BarCase cases[] = {
        {"valdor.LoadingBarFromTo:create(2, 30, 80)", 2, 30, 80, d64, {{1, 30}, {65, 55}, {129, 80}}},
        {"valdor.LoadingBarFromTo:create(2, 30, 80):reverse()", 2, 80, 30, d64, {{1, 80}, {65, 55}, {129, 30}}},
        {"valdor.LoadingBarFromTo:create(0.5, 100, 0):clone()", 0.5f, 100, 0, d60, {{1, 100}}},
        // The bar clamps what the tween asks for to 0..100.
        {"valdor.LoadingBarFromTo:create(1, -20, 150)", 1, -20, 150, d64, {{1, 0}, {33, 65}, {65, 100}}},
        // Missing numbers read as 0: a zero-length tween ends one step after its t = 0 step.
        {"valdor.LoadingBarFromTo:create()", 0, 0, 0, d64, {{1, 0}}},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.action);
        ASSERT_EQ("", runScript(std::string("target = engine.ProgressTimer:create()\n"
                                            "target:setPercentage(12)\n"
                                            "scene:addChild(target)\n"
                                            "target:runAction(") +
                                c.action + ")"));
        Clock clock(c.duration, c.dt);
        size_t nextLiteral = 0;
        for (int frame = 1; !clock.done(); ++frame) {
            ASSERT_LT(frame, 10000);
            ASSERT_EQ(1, eval("target:getNumberOfRunningActions()")) << "frame " << frame;
            frames(1, c.dt);
            float expected = c.from + (c.to - c.from) * clock.tick();
            expected = expected < 0 ? 0 : (expected > 100 ? 100 : expected);
            ASSERT_FLOAT_EQ(expected, eval("target:getPercentage()")) << "frame " << frame;
            if (nextLiteral < c.literal.size() && c.literal[nextLiteral].first == frame) {
                EXPECT_FLOAT_EQ(c.literal[nextLiteral].second, eval("target:getPercentage()"));
                ++nextLiteral;
            }
        }
        EXPECT_EQ(c.literal.size(), nextLiteral) << "a fixed point lies after the end";
        EXPECT_EQ(0, eval("target:getNumberOfRunningActions()"));
        const double end = eval("target:getPercentage()");
        frames(3, c.dt);
        EXPECT_EQ(end, eval("target:getPercentage()"));
        ASSERT_EQ("", runScript("target:removeFromParent()"));
    }
}

struct ShakeCase {
    const char* action;
    float duration;
    int amplitude;
    float startY, dt;
    std::vector<std::pair<int, float>> literal;  // (frame, y) fixed points
    bool endsBelow;  // the last acting step left the node visibly below its start
};

TEST_F(CustomActions, ShockMapActionShakesEverySecondStep) {
    const float d64 = 1.0f / 64;
    const ShakeCase cases[] = {
        // Down by the amplitude, back up, then the magnitude shrinks by (1 - t) = 62/64.
        {"valdor.ShockMapAction:create(1, 10)", 1, 10, 100, d64,
         {{1, 90}, {2, 90}, {3, 100}, {4, 100}, {5, 90.3125f}, {7, 100}}, false},
        // Absent amplitude is 7; 0.5 s gives a countdown of 30 acting steps, so with short
        // frames the 31st acting step (frame 61) restores the start and the shake rests.
        {"valdor.ShockMapAction:create(0.5)", 0.5f, 7, 0, 1.0f / 256, {{1, -7}, {61, 0}, {63, 0}, {129, 0}}, false},
        // Amplitude truncates to 10; nine acting steps: the finished shake stays below its start.
        {"valdor.ShockMapAction:create(0.25, 10.9)", 0.25f, 10, 50, d64, {{1, 40}}, true},
        // No countdown: the first acting step restores, nothing ever moves.
        {"valdor.ShockMapAction:create(0, 5)", 0, 5, 20, d64, {{1, 20}, {2, 20}}, false},
        {"valdor.ShockMapAction:create(-1, 5)", -1, 5, 20, d64, {{1, 20}, {2, 20}}, false},
    };
    for (const ShakeCase& c : cases) {
        SCOPED_TRACE(c.action);
        ASSERT_EQ("", runScript("target = engine.Node:create()\n"
                                "target:setPosition(3, " + std::to_string(c.startY) + ")\n"
                                "scene:addChild(target)\n"
                                "target:runAction(" + c.action + ")"));
        Clock clock(c.duration, c.dt);
        ShakeModel model(c.duration, c.amplitude, c.startY);
        size_t nextLiteral = 0;
        int frame = 1;
        for (; !clock.done(); ++frame) {
            ASSERT_LT(frame, 10000);
            frames(1, c.dt);
            model.update(clock.tick());
            ASSERT_FLOAT_EQ(model.y, eval("target:getPositionY()")) << "frame " << frame;
            if (nextLiteral < c.literal.size() && c.literal[nextLiteral].first == frame) {
                EXPECT_FLOAT_EQ(c.literal[nextLiteral].second, eval("target:getPositionY()"));
                ++nextLiteral;
            }
        }
        EXPECT_EQ(c.literal.size(), nextLiteral) << "a fixed point lies after the end";
        EXPECT_EQ(0, eval("target:getNumberOfRunningActions()"));
        EXPECT_EQ(3, eval("target:getPositionX()"));
        // A shake that ran its full time is left where its last step put it.
        const double end = eval("target:getPositionY()");
        if (c.endsBelow) EXPECT_LT(end, c.startY - 0.1);
        frames(3, c.dt);
        EXPECT_EQ(end, eval("target:getPositionY()"));
        ASSERT_EQ("", runScript("target:removeFromParent()"));
    }
}

struct StopCase {
    const char* setup;  // makes `target` in the scene and runs an action on it
    const char* stop;   // ends the action before its time
    const char* probe;
    double atStop;      // probe before stopping
    double afterStop;   // probe after stopping, and on later frames
};

TEST_F(CustomActions, StoppingMidRunRestoresTheShakeAndKeepsTheBar) {
    const char* bar =
        "target = engine.ProgressTimer:create() scene:addChild(target)\n"
        "target:runAction(valdor.LoadingBarFromTo:create(2, 30, 80))";
    const char* shake =
        "target = engine.Node:create() target:setPosition(0, 100) scene:addChild(target)\n"
        "target:runAction(valdor.ShockMapAction:create(1, 10))";
    const StopCase cases[] = {
        {bar, "target:stopAllActions()", "target:getPercentage()", 30 + 50 * 4.0 / 128, 30 + 50 * 4.0 / 128},
        {shake, "target:stopAllActions()", "target:getPositionY()", 90.3125, 100},
        // Removal with cleanup stops the node's actions; the script's own count keeps the
        // node alive to be looked at, and is then the only one left.
        {bar, "target:retain() target:removeFromParent()", "target:getPercentage()", 30 + 50 * 4.0 / 128,
         30 + 50 * 4.0 / 128},
        {shake, "target:retain() target:removeFromParent()", "target:getPositionY()", 90.3125, 100},
    };
    const float dt = 1.0f / 64;
    for (const StopCase& c : cases) {
        SCOPED_TRACE(std::string(c.setup) + " / " + c.stop);
        ASSERT_EQ("", runScript(c.setup));
        frames(5, dt);
        EXPECT_DOUBLE_EQ(c.atStop, eval(c.probe));
        ASSERT_EQ("", runScript(c.stop));
        EXPECT_DOUBLE_EQ(c.afterStop, eval(c.probe));
        EXPECT_EQ(0, eval("target:getNumberOfRunningActions()"));
        frames(4, dt);
        EXPECT_DOUBLE_EQ(c.afterStop, eval(c.probe));
        if (eval("target:getParent() == nil and 1 or 0") == 1) {
            EXPECT_EQ(1, eval("target:getReferenceCount()"));
            ASSERT_EQ("", runScript("target:release()"));
        } else {
            ASSERT_EQ("", runScript("target:removeFromParent()"));
        }
    }
}

TEST_F(CustomActions, ScriptEdgesOfTheTwoActions) {
    testing_support::LogCapture log;
    // A shake cannot be copied or reversed; the tween's reverse swaps its ends.
    ASSERT_EQ("", runScript("local s = valdor.ShockMapAction:create(1)\n"
                            "assert(s:clone() == nil and s:reverse() == nil)\n"
                            "assert(s:getDuration() == 1 and not s:isDone())\n"
                            "local r = valdor.LoadingBarFromTo:create(2, 30, 80):reverse()\n"
                            "assert(r:getDuration() == 2)"));
    // A tween on a node without a percentage runs out its time and touches nothing.
    ASSERT_EQ("", runScript("target = engine.Node:create() target:setPosition(4, 5) scene:addChild(target)\n"
                            "target:runAction(valdor.LoadingBarFromTo:create(0.25, 0, 50))"));
    EXPECT_TRUE(log.contains("LoadingBarFromTo: target is not a progress timer"));
    frames(20, 1.0f / 64);
    EXPECT_EQ(0, eval("target:getNumberOfRunningActions()"));
    EXPECT_EQ(4, eval("target:getPositionX()"));
    EXPECT_EQ(5, eval("target:getPositionY()"));
    // Something that is not an action is refused.
    ASSERT_EQ("", runScript("target:runAction(engine.Node:create())"));
    EXPECT_EQ(0, eval("target:getNumberOfRunningActions()"));
    EXPECT_TRUE(log.contains("Node.runAction: argument 2 is not an action"));
}

}  // namespace
