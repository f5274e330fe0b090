// Plays whole skeleton exports over time: the project's own, and the editor's examples
// when they are beside the project (read in place). The pose moves, its bounds stay
// finite and visible, events fire, attachments and the draw order change, meshes deform
// and IK chains bend. Test thread only.
#include <gtest/gtest.h>

#include <cmath>

#include "skeleton/AnimationState.h"
#include "skeleton/Atlas.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonJson.h"
#include "skeleton/SkeletonJsonReader.h"
#include "support/SkeletonExports.h"
#include "support/TestSupport.h"

using namespace skeleton;
using testing_support::ExportFolder;
using testing_support::LoadedExport;
using testing_support::loadExport;

namespace {

// The bones' world transforms, flattened, to tell whether the pose changed.
std::vector<float> poseOf(const Skeleton& skeleton) {
    std::vector<float> pose;
    for (const auto& bone : skeleton.bones())
        pose.insert(pose.end(), {bone->worldX, bone->worldY, bone->m00, bone->m01, bone->m10, bone->m11});
    return pose;
}

float difference(const std::vector<float>& a, const std::vector<float>& b) {
    float sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::fabs(a[i] - b[i]);
    return sum;
}

bool finite(const Bounds& b) {
    return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

// Every animation, looped for three seconds, moves the pose within finite bounds. With
// several skins, the first after the default one is worn.
void everyAnimationMoves(const ExportFolder& f) {
    LoadedExport loaded = loadExport(f);
    ASSERT_TRUE(loaded.data) << f.name;
    Skeleton skeleton(*loaded.data);
    if (loaded.data->skins.size() > 1) skeleton.setSkin(loaded.data->skins[1].get());
    AnimationState state(*loaded.data);
    for (const auto& animation : loaded.data->animations) {
        SCOPED_TRACE(f.name + " " + animation->name());
        skeleton.setToSetupPose();
        state.clearTracks();
        ASSERT_TRUE(state.setAnimation(0, animation->name(), true));
        bool moved = false;
        std::vector<float> first;
        for (int frame = 0; frame < 90; ++frame) {
            state.update(1 / 30.0f);
            state.apply(skeleton);
            skeleton.updateWorldTransform();
            Bounds bounds = skeleton.getBounds();
            ASSERT_FALSE(bounds.empty) << frame;
            ASSERT_TRUE(finite(bounds)) << frame;
            ASSERT_GT(bounds.width(), 0);
            ASSERT_GT(bounds.height(), 0);
            if (frame == 0) first = poseOf(skeleton);
            else if (difference(first, poseOf(skeleton)) > 0.1f) moved = true;
        }
        if (animation->name() != "empty") EXPECT_TRUE(moved);
    }
}

// Plays a one-shot to its end at 30 frames a second: the events' "name:string" in order,
// whether the draw order ever left the setup order, and the completions.
struct OneShot {
    std::vector<std::string> events;
    bool reordered = false;
    int completions = 0;
};

OneShot playToTheEnd(const SkeletonData& data, const std::string& animation, float seconds) {
    Skeleton skeleton(data);
    AnimationState state(data);
    OneShot out;
    state.setEventListener([&](int track, const Event& e) {
        EXPECT_EQ(track, 0);
        out.events.push_back(e.data.name + ":" + e.stringValue);
    });
    state.setCompleteListener([&](int, int) { ++out.completions; });
    EXPECT_TRUE(state.setAnimation(0, animation, false));
    for (int frame = 0; frame < seconds * 30; ++frame) {
        state.update(1 / 30.0f);
        state.apply(skeleton);
        skeleton.updateWorldTransform();
        for (size_t i = 0; i < skeleton.drawOrder().size(); ++i)
            if (skeleton.drawOrder()[i] != skeleton.slots()[i].get()) out.reordered = true;
    }
    return out;
}

// Events of a looping animation over `passes` passes at 60 frames a second.
std::vector<std::string> loopEvents(const SkeletonData& data, const std::string& animation, int passes) {
    AnimationState state(data);
    std::vector<std::string> events;
    state.setEventListener([&](int, const Event& e) { events.push_back(e.data.name); });
    state.setAnimation(0, animation, true);
    const float duration = data.findAnimation(animation)->duration;
    for (float t = 0; t < duration * passes - 0.01f; t += 1 / 60.0f) state.update(1 / 60.0f);
    return events;
}

// Whether any shown attachment of the skeleton gets deform vertices within a second.
bool deforms(const SkeletonData& data, const char* skin, const char* animation, const char* slot) {
    Skeleton skeleton(data);
    EXPECT_TRUE(skeleton.setSkin(skin));
    AnimationState state(data);
    state.setAnimation(0, animation, true);
    for (int frame = 0; frame < 30; ++frame) {
        state.update(1 / 30.0f);
        state.apply(skeleton);
        for (const auto& s : skeleton.slots())
            if (!s->attachmentVertices.empty() && (!slot || s->data().name == slot)) return true;
    }
    return false;
}

// The largest angle any IK constraint with a mix turns its bones through in a second.
float largestBend(const SkeletonData& data, const char* animation) {
    Skeleton skeleton(data);
    AnimationState state(data);
    state.setAnimation(0, animation, true);
    float maxBend = 0;
    for (int frame = 0; frame < 30; ++frame) {
        state.update(1 / 30.0f);
        state.apply(skeleton);
        skeleton.updateWorldTransform();
        for (const auto& ik : skeleton.ikConstraints())
            for (const Bone* bone : ik->bones)
                if (ik->mix > 0) maxBend = std::max(maxBend, std::fabs(bone->rotationIK - bone->rotation));
    }
    return maxBend;
}

}  // namespace

TEST(OwnExportPlayback, EveryAnimationMovesWithFiniteBounds) {
    for (const ExportFolder& f : testing_support::ownExportFolders()) everyAnimationMoves(f);
}

TEST(OwnExportPlayback, EventsDrawOrderAttachmentsAndSlots) {
    LoadedExport hero = loadExport(testing_support::ownExportFolder("hero"));
    ASSERT_TRUE(hero.data);
    OneShot taunt = playToTheEnd(*hero.data, "taunt", 5);
    // A key's own values win; a key without a string keeps its event's.
    EXPECT_EQ(taunt.events, (std::vector<std::string>{"pop:pop.wav", "cue:animate", "land:land.wav"}));
    EXPECT_TRUE(taunt.reordered);
    EXPECT_EQ(taunt.completions, 1);
    // Two keys per pass, for three passes.
    EXPECT_EQ(loopEvents(*hero.data, "run", 3), std::vector<std::string>(6, "step"));

    // The muzzle flash shows from 0.05 s to 0.15 s of "shoot", then its key clears it.
    Skeleton skeleton(*hero.data);
    AnimationState state(*hero.data);
    ASSERT_TRUE(state.setAnimation(0, "shoot", false));
    std::vector<std::string> shown;
    for (float t : {0.025f, 0.075f, 0.1f}) {  // at 0.025, 0.1, 0.2 s
        state.update(t);
        state.apply(skeleton);
        const Attachment* a = skeleton.findSlot("muzzle")->attachment();
        shown.push_back(a ? a->name() : "");
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"", "flash", ""}));
    EXPECT_TRUE(skeleton.findBone("head"));
    EXPECT_TRUE(skeleton.findSlot("head"));
    EXPECT_EQ(skeleton.findSlotIndex("nothing"), -1);
}

TEST(OwnExportPlayback, MeshesDeformAndIkBends) {
    LoadedExport goblin = loadExport(testing_support::ownExportFolder("goblin"));
    ASSERT_TRUE(goblin.data);
    for (const char* slot : {"head", "torso", "left_arm"}) EXPECT_TRUE(deforms(*goblin.data, "green", "walk", slot)) << slot;
    EXPECT_TRUE(deforms(*goblin.data, "red", "walk", "head"));
    EXPECT_FALSE(deforms(*goblin.data, "red", "walk", "torso"));  // no deform keys for red's torso
    LoadedExport lizard = loadExport(testing_support::ownExportFolder("lizard"));
    ASSERT_TRUE(lizard.data);
    EXPECT_GT(largestBend(*lizard.data, "walk"), 1.0f);
}

TEST(EditorExportPlayback, EveryAnimationMovesWithFiniteBounds) {
    SKIP_WITHOUT_EDITOR_EXPORTS();
    for (const ExportFolder& f : testing_support::editorExportFolders()) everyAnimationMoves(f);
}

TEST(EditorExportPlayback, SpineboyEventsDrawOrderAndSlots) {
    SKIP_WITHOUT_EDITOR_EXPORTS();
    LoadedExport spineboy = loadExport(testing_support::editorExportFolders()[0]);
    ASSERT_TRUE(spineboy.data);
    OneShot test = playToTheEnd(*spineboy.data, "test", 5);
    EXPECT_EQ(test.events, (std::vector<std::string>{"headPop:pop.wav", "headBehind:animate", "headAttach:attach.wav"}));
    EXPECT_TRUE(test.reordered);
    EXPECT_EQ(test.completions, 1);
    EXPECT_EQ(loopEvents(*spineboy.data, "run", 3), std::vector<std::string>(6, "footstep"));
}

TEST(EditorExportPlayback, MeshesDeformAndIkBends) {
    SKIP_WITHOUT_EDITOR_EXPORTS();
    const std::vector<ExportFolder> editor = testing_support::editorExportFolders();
    LoadedExport goblins = loadExport(editor[1]);
    ASSERT_TRUE(goblins.data);
    EXPECT_TRUE(deforms(*goblins.data, "goblin", "walk", nullptr));
    LoadedExport raptor = loadExport(editor[2]);
    ASSERT_TRUE(raptor.data);
    EXPECT_GT(largestBend(*raptor.data, "walk"), 1.0f);
}
