// The animation state: clocks, looping, completion with loop counts, events per pass,
// crossfades, queued entries, and listeners that change the state while it calls them.
// Test thread only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RuntimeTestSupport.h"
#include "skeleton/AnimationState.h"
#include "skeleton/EventTimeline.h"
#include "skeleton/RotateTimeline.h"
#include "skeleton/Skeleton.h"

using namespace skeleton;

namespace {

// "walk" (1 s, rotation held at 90, events "step" at 0 and 0.5) and "jump" (0.5 s,
// rotation 0).
struct Rig {
    DataBuilder b;
    std::unique_ptr<Skeleton> skeleton;
    std::unique_ptr<AnimationState> state;
    std::vector<std::string> log;

    Rig() {
        b.bone("root", nullptr);
        b.data->events.push_back(std::make_unique<EventData>("step"));
        Animation& walk = b.animation("walk", 1);
        auto rotate = std::make_unique<RotateTimeline>(2);
        rotate->setFrame(0, 0, 90);
        rotate->setFrame(1, 1, 90);
        walk.addTimeline(std::move(rotate));
        auto events = std::make_unique<EventTimeline>(2);
        for (int i = 0; i < 2; ++i) {
            auto event = std::make_unique<Event>(*b.data->events[0]);
            event->intValue = i;
            events->setFrame(i, std::move(event), i * 0.5f);
        }
        walk.addTimeline(std::move(events));
        Animation& jump = b.animation("jump", 0.5f);
        auto still = std::make_unique<RotateTimeline>(1);
        still->setFrame(0, 0, 0);
        jump.addTimeline(std::move(still));

        skeleton = std::make_unique<Skeleton>(*b.data);
        state = std::make_unique<AnimationState>(*b.data);
        state->setStartListener([this](int t) { log.push_back("start " + std::to_string(t)); });
        state->setEndListener([this](int t) { log.push_back("end " + std::to_string(t)); });
        state->setCompleteListener(
            [this](int t, int count) { log.push_back("complete " + std::to_string(t) + " " + std::to_string(count)); });
        state->setEventListener([this](int t, const Event& e) {
            log.push_back(e.data.name + " " + std::to_string(t) + " " + std::to_string(e.intValue));
        });
    }
    void step(float dt) {
        state->update(dt);
        state->apply(*skeleton);
    }
    float rotation() const { return skeleton->findBone("root")->rotation; }
};

}  // namespace

TEST(AnimationState, LoopingFiresEventsPerPassAndCompletesEachLoop) {
    Rig rig;
    ASSERT_TRUE(rig.state->setAnimation(0, "walk", true));
    for (int i = 0; i < 12; ++i) rig.step(0.25f);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"start 0", "step 0 0", "step 0 1", "step 0 0", "complete 0 1",
                                                 "step 0 1", "step 0 0", "complete 0 2", "step 0 1", "step 0 0",
                                                 "complete 0 3"}));
    // The entry's time keeps counting; it does not wrap.
    EXPECT_FLOAT_EQ(rig.state->getCurrent(0)->time, 3);
    EXPECT_FLOAT_EQ(rig.rotation(), 90);

    // One long step passes several loops: every pass fires, completion once.
    Rig big;
    big.state->setAnimation(0, "walk", true);
    big.step(2.6f);
    EXPECT_EQ(big.log, (std::vector<std::string>{"start 0", "step 0 0", "step 0 1", "step 0 0", "step 0 1",
                                                 "step 0 0", "step 0 1", "complete 0 2"}));
}

TEST(AnimationState, OneShotCompletesThenEndsAfterItsLastPose) {
    Rig rig;
    rig.state->setAnimation(0, "walk", false);
    rig.step(0.6f);
    rig.step(0.6f);
    EXPECT_EQ(rig.log.back(), "complete 0 1");
    ASSERT_TRUE(rig.state->getCurrent(0));
    EXPECT_FLOAT_EQ(rig.rotation(), 90);  // posed at its end
    rig.step(0.1f);
    EXPECT_EQ(rig.log.back(), "end 0");
    EXPECT_FALSE(rig.state->getCurrent(0));
    rig.step(5);
    EXPECT_EQ(rig.log.back(), "end 0");  // nothing more
    EXPECT_FALSE(rig.state->setAnimation(0, "nothing", true));
}

TEST(AnimationState, CrossfadeByRecordedMix) {
    Rig rig;
    EXPECT_TRUE(rig.state->data().setMix("walk", "jump", 0.5f));
    EXPECT_FALSE(rig.state->data().setMix("walk", "nothing", 0.5f));
    rig.state->setAnimation(0, "walk", true);
    rig.step(0.1f);
    EXPECT_FLOAT_EQ(rig.rotation(), 90);
    rig.state->setAnimation(0, "jump", false);
    rig.skeleton->setToSetupPose();
    rig.step(0.25f);
    EXPECT_NEAR(rig.rotation(), 45, 1e-3);  // half way through the mix
    rig.skeleton->setToSetupPose();
    rig.step(0.3f);
    EXPECT_NEAR(rig.rotation(), 0, 1e-3);
    // Without a recorded mix the change is immediate.
    rig.state->setAnimation(0, "walk", true);
    rig.step(0);
    EXPECT_NEAR(rig.rotation(), 90, 1e-3);
}

TEST(AnimationState, QueuedEntriesTimeScaleAndClearing) {
    Rig rig;
    rig.state->setAnimation(0, "walk", true);
    rig.state->addAnimation(0, "jump", false, 0);  // starts at walk's end
    rig.step(0.6f);
    EXPECT_EQ(rig.state->getCurrent(0)->animation().name(), "walk");
    rig.step(0.6f);
    EXPECT_EQ(rig.state->getCurrent(0)->animation().name(), "jump");
    EXPECT_NEAR(rig.state->getCurrent(0)->time, 0.2f, 1e-5);
    EXPECT_EQ(rig.log.back(), "start 0");

    rig.state->timeScale = 2;
    rig.state->setAnimation(1, "walk", true);
    rig.step(0.1f);
    EXPECT_NEAR(rig.state->getCurrent(1)->time, 0.2f, 1e-5);
    rig.log.clear();
    rig.state->clearTracks();
    EXPECT_EQ(rig.log, (std::vector<std::string>{"end 1", "end 0"}));
    EXPECT_EQ(rig.state->trackCount(), 0);
}

TEST(AnimationState, ListenersMayChangeTheStateWhileCalled) {
    // A completion handler that plays another animation and replaces the listeners, as
    // the animation nodes' script handlers do.
    Rig rig;
    int replacedCalls = 0;
    rig.state->setCompleteListener([&](int, int) {
        rig.state->clearTracks();
        rig.skeleton->setToSetupPose();
        rig.state->setAnimation(0, "jump", true);
        rig.state->setCompleteListener([&](int, int) { ++replacedCalls; });
    });
    rig.state->setAnimation(0, "walk", false);
    rig.step(1.5f);
    ASSERT_TRUE(rig.state->getCurrent(0));
    EXPECT_EQ(rig.state->getCurrent(0)->animation().name(), "jump");
    rig.step(0.6f);
    EXPECT_EQ(replacedCalls, 1);

    // An event handler that clears the track stops the rest of that entry's events.
    Rig events;
    int seen = 0;
    events.state->setEventListener([&](int, const Event&) {
        ++seen;
        events.state->clearTrack(0);
    });
    events.state->setAnimation(0, "walk", true);
    events.step(0.9f);
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(events.state->getCurrent(0));
}
