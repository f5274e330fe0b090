// Animation nodes driven from scripts frame by frame, past the moments that used to break
// them: a battle node whose skeleton leaves the cache while it plays, time scales and
// steps that are not finite, a time scale that overflows the clock, and a loop of 1e-30 s.
// Over a skeleton packed by the test. Main test thread.
#include <gtest/gtest.h>

#include <string>

#include "AnimationFixture.h"
#include "MadePackages.h"
#include "SkeletonCache.h"
#include "engine/io/TextureCache.h"
#include "support/ScriptHarness.h"

using namespace testing_support;

namespace animation_test {
namespace {

// "run" (1 s) moves "tip" from x 0 to 64, so that after n frames of 1/64 s it stands at
// n mod 64, and fires "step" at 0.5 s. "blink" loops over 1e-30 s with a "step" there.
const char* const kRunnerJson = R"({
  "bones": [{"name": "root"}, {"name": "tip", "parent": "root"}],
  "slots": [{"name": "s", "bone": "tip", "attachment": "box"}],
  "skins": {"default": {"s": {"box": {"width": 4, "height": 4}}}},
  "events": {"step": {}},
  "animations": {
    "run": {"bones": {"tip": {"translate": [{"time": 0, "x": 0}, {"time": 1, "x": 64}]}},
            "events": [{"time": 0.5, "name": "step"}]},
    "blink": {"bones": {"tip": {"translate": [{"time": 0, "x": 0}, {"time": 1e-30, "x": 8}]}},
              "events": [{"time": 1e-30, "name": "step"}]}
  }
})";

class LifetimeTest : public AnimationTest {
protected:
    void SetUp() override {
        AnimationTest::SetUp();
        packOwn("runner.ske", kRunnerJson);
    }
};

TEST_F(LifetimeTest, BattleNodeKeepsPlayingAfterItsSkeletonLeavesTheCache) {
    ASSERT_EQ("", runScript(R"(
        g = valdor.CAnimationInGame:create("runner.ske", 0)
        scene:addChild(g)
        steps = 0
        g:setEventListener(function() steps = steps + 1 end)
        g:playAnimation("run", true)
        valdor.SkeletonCache:getInstance():removeCacheSkeData("runner.ske")
    )"));
    SkeData* entry = SkeletonCache::getInstance()->findSkeData("runner.ske");
    ASSERT_NE(nullptr, entry);
    EXPECT_FALSE(entry->heldByCache);
    EXPECT_EQ(1, entry->getReferenceCount());  // the node's own
    for (int n = 1; n <= 96; ++n) {
        frames(1);
        ASSERT_EQ("", runScript("x = g:GetBoneWorldPosX('tip') assert(x == " + std::to_string(n % 64) +
                                ", 'frame " + std::to_string(n) + ": ' .. x)"));
    }
    EXPECT_EQ("", runScript("assert(steps == 2, steps)"));
    EXPECT_NE(nullptr, engine::TextureCache::getInstance()->getTextureForKey("ske/runner/body.png"));

    // The node going gives back the last reference: the entry and its texture go with it.
    ASSERT_EQ("", runScript("g:removeFromParent() g = nil collectgarbage()"));
    frames(1);
    EXPECT_EQ(nullptr, SkeletonCache::getInstance()->findSkeData("runner.ske"));
    EXPECT_EQ(nullptr, engine::TextureCache::getInstance()->getTextureForKey("ske/runner/body.png"));
}

TEST_F(LifetimeTest, ClocksThatAreNotFiniteAreRefused) {
    const struct {
        const char* create;
        const char* call;
        const char* logged;
        bool selfDriven;  // advanced by script calls to update(dt), not by the frames
    } cases[] = {
        {"valdor.CAnimation:create('runner.ske', 'run', true)", "n:setTimeScale(1/0)", "setTimeScale: the time scale inf is not finite, kept 1.0", false},
        {"valdor.CAnimation:create('runner.ske', 'run', true)", "n:setTimeScale(0/0)", "setTimeScale: the time scale", false},
        {"valdor.CAnimationInGame:create('runner.ske', 0)", "n:setTimeScale(-1/0)", "setTimeScale: the time scale -inf", false},
        {"valdor.CAnimationInGame:createUnAutoUpdate('runner.ske', 0)", "n:update(1/0)", "update: the time step inf is not finite", true},
        {"valdor.CAnimationInGame:createUnAutoUpdate('runner.ske', 0)", "n:update(0/0)", "update: the time step", true},
    };
    for (const auto& c : cases) {
        ASSERT_EQ("", runScript(std::string("n = ") + c.create + " scene:addChild(n) n:playAnimation('run', true)"))
            << c.create;
        LogCapture log;
        ASSERT_EQ("", runScript(c.call)) << c.call;
        EXPECT_TRUE(log.contains(c.logged)) << c.call;
        for (int i = 0; i < 8; ++i) {
            if (c.selfDriven) ASSERT_EQ("", runScript("n:update(1/64)"));
            frames(1);
        }
        // The clock went on at its old pace.
        EXPECT_EQ("", runScript("local x = n:GetBoneWorldPosX('tip') assert(x == 8, x)")) << c.call;
        ASSERT_EQ("", runScript("n:removeFromParent() n = nil"));
    }
}

TEST_F(LifetimeTest, EndlessAndTinyLoopsKeepFramesGoing) {
    const struct {
        const char* what;
        const char* setup;
    } cases[] = {
        {"a loop of 1e-30 s", "n:playAnimation('blink', true)"},
        {"a time scale that overflows the clock", "n:playAnimation('run', true) n:setTimeScale(3e38)"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ("", runScript(std::string("n = valdor.CAnimationInGame:create('runner.ske', 0) scene:addChild(n) "
                                            "steps = 0 n:setEventListener(function() steps = steps + 1 end) ") +
                                c.setup))
            << c.what;
        for (int i = 0; i < 4; ++i) frames(1);
        // At most the last 65 passes of each frame fire.
        EXPECT_EQ("", runScript("assert(steps <= 4 * 65, steps)")) << c.what;
        ASSERT_EQ("", runScript("n:removeFromParent() n = nil"));
    }
}

}  // namespace
}  // namespace animation_test
