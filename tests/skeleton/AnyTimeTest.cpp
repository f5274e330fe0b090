// The runtime at clocks no animation should see: NaN, infinite and huge times and steps,
// and loops too short to count passes of. Timelines must neither read past their keys
// nor pose garbage, and event collection must end, with a bounded number of events.
// Test thread only.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "RuntimeTestSupport.h"
#include "skeleton/AnimationState.h"
#include "skeleton/EventTimeline.h"
#include "skeleton/IkConstraint.h"
#include "skeleton/Skeleton.h"
#include "skeleton/Slot.h"
#include "support/ReaderTestSupport.h"

using namespace skeleton;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::nanf("");

// Every kind of posing timeline, keyed from 0.5 to 2 s; the translate keys are out of
// order and the rotation eases along a curve.
const char* const kAllTimelines = R"({
"bones":[{"name":"root"},{"name":"arm","parent":"root","length":10},{"name":"goal","parent":"root","x":5,"y":5}],
"ik":[{"name":"reach","bones":["arm"],"target":"goal","mix":0.5}],
"slots":[{"name":"s","bone":"arm","attachment":"a"},{"name":"m","bone":"root","attachment":"m"}],
"skins":{"default":{"s":{"a":{"width":4,"height":4},"b":{"width":2,"height":2}},
  "m":{"m":{"type":"mesh","uvs":[0,0,1,0,1,1],"vertices":[0,0,10,0,10,10],"triangles":[0,1,2]}}}},
"events":{"e":{}},
"animations":{"all":{
  "bones":{"arm":{
    "rotate":[{"time":0.5,"angle":10,"curve":[0.25,0,0.75,1]},{"time":1,"angle":50},{"time":2,"angle":90}],
    "translate":[{"time":0.5,"x":1,"y":2},{"time":2,"x":3,"y":4},{"time":1,"x":9,"y":9}],
    "scale":[{"time":0.5,"x":2,"y":2},{"time":2,"x":3,"y":1}],
    "flipX":[{"time":0.5,"x":1},{"time":2,"x":0}]}},
  "slots":{"s":{"color":[{"time":0.5,"color":"ff000080"},{"time":2,"color":"00ff00ff"}],
                "attachment":[{"time":0.5,"name":"b"},{"time":2,"name":"a"}]}},
  "ik":{"reach":[{"time":0.5,"mix":0.2,"bendPositive":false},{"time":2,"mix":0.9}]},
  "ffd":{"default":{"m":{"m":[{"time":0.5},{"time":2,"offset":2,"vertices":[1,1]}]}}},
  "drawOrder":[{"time":0.5,"offsets":[{"slot":"m","offset":-1}]},{"time":2}],
  "events":[{"time":0.5,"name":"e"}]
}}})";

// Everything the timelines set, as text: equal poses give equal texts.
std::string poseOf(const Skeleton& skeleton) {
    std::ostringstream out;
    for (const auto& bone : skeleton.bones())
        out << "bone " << bone->x << " " << bone->y << " " << bone->rotation << " " << bone->scaleX << " "
            << bone->scaleY << " " << bone->flipX << bone->flipY << "\n";
    for (const auto& slot : skeleton.slots()) {
        out << "slot " << slot->r << " " << slot->g << " " << slot->b << " " << slot->a << " "
            << (slot->attachment() ? slot->attachment()->name() : "-");
        for (float v : slot->attachmentVertices) out << " " << v;
        out << "\n";
    }
    for (const auto& ik : skeleton.ikConstraints()) out << "ik " << ik->mix << " " << ik->bendDirection << "\n";
    for (const Slot* slot : skeleton.drawOrder()) out << slot->data().name << " ";
    return out.str();
}

std::string poseAt(const SkeletonData& data, float time, bool loop) {
    Skeleton skeleton(data);
    skeleton.setToSetupPose();
    data.findAnimation("all")->apply(skeleton, time, time, loop, nullptr);
    return poseOf(skeleton);
}

// "tick": one event keyed at `key`, which is also the animation's duration.
std::unique_ptr<SkeletonData> tickData(float key) {
    DataBuilder b;
    b.bone("root", nullptr);
    b.data->events.push_back(std::make_unique<EventData>("e"));
    auto timeline = std::make_unique<EventTimeline>(1);
    timeline->setFrame(0, std::make_unique<Event>(*b.data->events[0]), key);
    b.animation("tick", key).addTimeline(std::move(timeline));
    return std::move(b.data);
}

}  // namespace

TEST(AnyTime, TimelinesPoseNothingAtNaNAndTheirLastKeysAtInfinity) {
    auto data = readText(kAllTimelines);
    ASSERT_NE(nullptr, data);
    ASSERT_EQ(10u, data->findAnimation("all")->timelines().size());
    Skeleton setup(*data);
    setup.setToSetupPose();
    const std::string setupPose = poseOf(setup), lastPose = poseAt(*data, 2, false);
    ASSERT_NE(setupPose, lastPose);

    const struct {
        float time;
        bool loop;
        const std::string& pose;
    } cases[] = {
        {kNaN, false, setupPose},   {kNaN, true, setupPose},     {-kInf, false, setupPose},
        {-3e38f, true, setupPose},  {kInf, true, setupPose},     // a loop has no place at infinity
        {kInf, false, lastPose},    {3e38f, false, lastPose},
    };
    for (const auto& c : cases) EXPECT_EQ(c.pose, poseAt(*data, c.time, c.loop)) << c.time << " loop " << c.loop;
    // Between keys the pose is finite however the keys are ordered.
    for (float t : {0.75f, 1.0f, 1.5f, 1.999f}) EXPECT_EQ(std::string::npos, poseAt(*data, t, false).find("nan")) << t;
}

TEST(AnyTime, EventCollectionEndsForAnyClock) {
    auto eventsOf = [](float key, float lastTime, float time, bool loop) {
        std::vector<const Event*> out;
        tickData(key)->findAnimation("tick")->collectEvents(lastTime, time, loop, out);
        return out.size();
    };
    const struct {
        const char* what;
        float key, lastTime, time;
        bool loop;
        size_t atMost;
    } cases[] = {
        {"a thousand passes fire only their last ones", 1, 0, 1000, true, 65},
        {"a key at 1e-30 s, one frame", 1e-30f, 0, 1.0f / 64, true, 65},
        {"a key at 1e-30 s, a long way in", 1e-30f, 1e6f, 1e6f + 1, true, 65},
        {"an infinite time on a loop", 1, 0, kInf, true, 0},
        {"a NaN time", 1, 0, kNaN, true, 0},
        {"a NaN last time", 1, kNaN, 5, true, 0},
        {"an infinite time once through", 1, 0, kInf, false, 1},
    };
    for (const auto& c : cases) EXPECT_LE(eventsOf(c.key, c.lastTime, c.time, c.loop), c.atMost) << c.what;
    // The last 65 passes are 936 to 1000; the key that ends pass 1000 lies past the clock.
    EXPECT_EQ(64u, eventsOf(1, 0, 1000, true));
    EXPECT_EQ(1u, eventsOf(1, 0, kInf, false));
}

TEST(AnyTime, StateUpdatesEndAtEndlessAndHugeSteps) {
    const struct {
        const char* what;
        float key, timeScale, delta;
    } cases[] = {
        {"an infinite time scale", 0.5f, kInf, 1.0f / 64},
        {"a time scale that overflows the clock", 0.5f, 3e38f, 100},
        {"a NaN step", 0.5f, 1, kNaN},
        {"a loop of 1e-30 s", 1e-30f, 1, 1.0f / 64},
    };
    for (const auto& c : cases) {
        auto data = tickData(c.key);
        Skeleton skeleton(*data);
        AnimationState state(*data);
        size_t events = 0, completions = 0;
        state.setEventListener([&](int, const Event&) { ++events; });
        state.setCompleteListener([&](int, int) { ++completions; });
        state.timeScale = c.timeScale;
        ASSERT_NE(nullptr, state.setAnimation(0, "tick", true));
        for (int frame = 0; frame < 3; ++frame) {
            state.update(c.delta);
            state.apply(skeleton);
        }
        EXPECT_LE(events, 3u * 65) << c.what;
        EXPECT_LE(completions, 3u) << c.what;
    }
}
