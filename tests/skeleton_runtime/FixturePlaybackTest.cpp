// Plays every animation of the editor's example skeletons over time (read in place from
// the shared fixtures): the pose moves, its bounds stay finite and visible, events fire,
// meshes deform and IK chains bend. Test thread only.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "skeleton/AnimationState.h"
#include "skeleton/Atlas.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonJson.h"
#include "skeleton/SkeletonJsonReader.h"

using namespace skeleton;

namespace {

// Members are destroyed in reverse order of declaration, so data goes before the atlas it was read
// with. Keep the atlas first.
struct Loaded {
    std::unique_ptr<Atlas> atlas;
    std::unique_ptr<SkeletonData> data;
};

// Data stays null when the atlas can't be loaded, so one check of data by the caller covers a
// failed atlas as well as a failed parse. A missing JSON file isn't caught here: it reaches the
// reader as empty text.
Loaded load(const std::string& dir, const std::string& base) {
    const std::string path = std::string(VALDOR_FIXTURES_DIR) + "/skeletons/" + dir + "/" + base;
    Loaded loaded;
    loaded.atlas = Atlas::createFromFile(path + ".atlas", nullptr);
    if (!loaded.atlas) return loaded;
    std::ifstream in(path + ".json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    SkeletonJson json(*loaded.atlas);
    // The string from text.str() is a temporary that lives until the end of this statement, so the
    // character pointer is valid for the call and no longer.
    loaded.data = SkeletonJsonReader::spSkeletonJson_readSkeletonData_(json, text.str().c_str());
    return loaded;
}

// The bones' world transforms, flattened, to tell whether the pose changed.
std::vector<float> poseOf(const Skeleton& skeleton) {
    std::vector<float> pose;
    for (const auto& bone : skeleton.bones())
        pose.insert(pose.end(), {bone->worldX, bone->worldY, bone->m00, bone->m01, bone->m10, bone->m11});
    return pose;
}

// Sums the absolute differences over the shorter length and ignores the rest: {1, 2} against {1.5,
// 1} gives 0.5 + 1 = 1.5.
float difference(const std::vector<float>& a, const std::vector<float>& b) {
    float sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::fabs(a[i] - b[i]);
    return sum;
}

bool finite(const Bounds& b) {
    return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

}  // namespace

TEST(FixturePlayback, EveryAnimationMovesWithFiniteBounds) {
    const std::pair<const char*, const char*> fixtures[] = {
        {"spineboy", "spineboy"}, {"goblins-mesh", "goblins-mesh"}, {"raptor", "raptor"},
        {"raggedy-spineboy", "Raggedy Spineboy"}, {"gauge", "Gauge"}};
    for (const auto& fixture : fixtures) {
        Loaded loaded = load(fixture.first, fixture.second);
        ASSERT_TRUE(loaded.data) << fixture.first;
        Skeleton skeleton(*loaded.data);
        // The second skin is worn where there is one; with a single skin none is set here.
        if (loaded.data->skins.size() > 1) skeleton.setSkin(loaded.data->skins[1].get());
        AnimationState state(*loaded.data);
        for (const auto& animation : loaded.data->animations) {
            SCOPED_TRACE(std::string(fixture.first) + " " + animation->name());
            // Skeleton and state are shared by the animations of a fixture, so both are reset
            // here. Otherwise the last pose or track would leak into the next animation's first
            // frame.
            skeleton.setToSetupPose();
            state.clearTracks();
            ASSERT_TRUE(state.setAnimation(0, animation->name(), true));
            bool moved = false;
            std::vector<float> first;
            for (int frame = 0; frame < 90; ++frame) {
                // The order matters: update advances the time, apply writes the local pose, and
                // updateWorldTransform turns it into the world values that poseOf reads.
                state.update(1 / 30.0f);
                state.apply(skeleton);
                skeleton.updateWorldTransform();
                Bounds bounds = skeleton.getBounds();
                ASSERT_FALSE(bounds.empty) << frame;
                ASSERT_TRUE(finite(bounds)) << frame;
                ASSERT_GT(bounds.width(), 0);
                ASSERT_GT(bounds.height(), 0);
                // The reference pose is the one after the first 1/30 s step, not the setup pose.
                // The 0.1 threshold applies to the sum over the bones' six values, and one frame
                // above it in the 3 s of play is enough.
                if (frame == 0) first = poseOf(skeleton);
                else if (difference(first, poseOf(skeleton)) > 0.1f) moved = true;
            }
            // The animation named "empty" is excused from moving, but its bounds were checked like
            // the others.
            if (animation->name() != "empty") EXPECT_TRUE(moved);
        }
    }
}

TEST(FixturePlayback, SpineboyEventsDrawOrderAndSlots) {
    Loaded loaded = load("spineboy", "spineboy");
    ASSERT_TRUE(loaded.data);
    Skeleton skeleton(*loaded.data);
    AnimationState state(*loaded.data);
    std::vector<std::string> events;
    // The listeners capture local variables by reference, so these must live as long as the state
    // may call them.
    state.setEventListener([&](int track, const Event& e) {
        EXPECT_EQ(track, 0);
        events.push_back(e.data.name + ":" + e.stringValue);
    });
    int completions = 0;
    state.setCompleteListener([&](int, int) { ++completions; });

    // Played once without looping: 150 frames are 5 s, and the completion may be counted one time
    // only.
    ASSERT_TRUE(state.setAnimation(0, "test", false));
    bool reordered = false;
    for (int frame = 0; frame < 150; ++frame) {
        state.update(1 / 30.0f);
        state.apply(skeleton);
        skeleton.updateWorldTransform();
        for (size_t i = 0; i < skeleton.drawOrder().size(); ++i)
            if (skeleton.drawOrder()[i] != skeleton.slots()[i].get()) reordered = true;
    }
    // Comparing whole vectors fixes the order and number of the events as well as their text.
    EXPECT_EQ(events, (std::vector<std::string>{"headPop:pop.wav", "headBehind:animate", "headAttach:attach.wav"}));
    EXPECT_TRUE(reordered);
    EXPECT_EQ(completions, 1);

    // The listener is still attached, so the events of the first animation are dropped before
    // counting again.
    events.clear();
    skeleton.setToSetupPose();
    state.setAnimation(0, "run", true);
    float duration = loaded.data->findAnimation("run")->duration;
    // Two keys per pass, both "footstep", for three passes.
    for (float t = 0; t < duration * 3 - 0.01f; t += 1 / 60.0f) state.update(1 / 60.0f);
    // The loop above calls update without apply, so the six events have to come from update alone.
    EXPECT_EQ(events.size(), 6u);
    // Searching backwards from position 0 can match at the start only, which makes this a prefix
    // test.
    for (const auto& e : events) EXPECT_EQ(e.rfind("footstep:", 0), 0u);
    EXPECT_TRUE(skeleton.findBone("head"));
    EXPECT_TRUE(skeleton.findSlot("head"));
    EXPECT_EQ(skeleton.findSlotIndex("nothing"), -1);
}

TEST(FixturePlayback, MeshesDeformAndIkBends) {
    Loaded goblins = load("goblins-mesh", "goblins-mesh");
    ASSERT_TRUE(goblins.data);
    Skeleton goblin(*goblins.data);
    ASSERT_TRUE(goblin.setSkin("goblin"));
    AnimationState walk(*goblins.data);
    walk.setAnimation(0, "walk", true);
    bool deformed = false;
    // Stops at the first frame that leaves vertices on a slot. World transforms aren't needed,
    // because apply alone fills them.
    for (int frame = 0; frame < 30 && !deformed; ++frame) {
        walk.update(1 / 30.0f);
        walk.apply(goblin);
        for (const auto& slot : goblin.slots())
            if (!slot->attachmentVertices.empty()) deformed = true;
    }
    EXPECT_TRUE(deformed);

    Loaded raptors = load("raptor", "raptor");
    ASSERT_TRUE(raptors.data);
    Skeleton raptor(*raptors.data);
    AnimationState state(*raptors.data);
    state.setAnimation(0, "walk", true);
    // Largest gap between a bone's solved and keyed rotation, over constraints with a mix above 0.
    // It is read after updateWorldTransform, which sets rotationIK.
    float maxBend = 0;
    for (int frame = 0; frame < 30; ++frame) {
        state.update(1 / 30.0f);
        state.apply(raptor);
        raptor.updateWorldTransform();
        for (const auto& ik : raptor.ikConstraints())
            for (const Bone* bone : ik->bones)
                if (ik->mix > 0) maxBend = std::max(maxBend, std::fabs(bone->rotationIK - bone->rotation));
    }
    EXPECT_GT(maxBend, 1.0f);
}
