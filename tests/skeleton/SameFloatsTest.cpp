// Poses and tweens round to the same bits on every CPU the game runs on: the project's
// skeletons played and crossfaded, and the game's tweens stepped frame by frame, each
// digested bit for bit and held against the digests recorded on x86-64. A battle replay
// recomputes these on another device, so an ulp of difference is a different battle.
// Test thread only.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "engine/base/Director.h"
#include "engine/scene/Scene.h"
#include "skeleton/AnimationState.h"
#include "skeleton/Skeleton.h"
#include "support/ScriptHarness.h"
#include "support/SkeletonExports.h"
#include "support/TestSupport.h"

using namespace skeleton;

namespace {

// FNV-1a over the bits of each float, so that any difference in any value shows.
struct Digest {
    uint64_t value = 14695981039346656037ull;
    void add(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        for (int i = 0; i < 4; ++i) {
            value ^= (bits >> (8 * i)) & 0xff;
            value *= 1099511628211ull;
        }
    }
};

std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, v);
    return text;
}

// Every bone's world transform, every slot's colour and every attachment's world vertices.
void addPose(Digest& d, const Skeleton& skeleton) {
    for (const auto& bone : skeleton.bones())
        for (float v : {bone->worldX, bone->worldY, bone->m00, bone->m01, bone->m10, bone->m11, bone->worldRotation,
                        bone->worldScaleX, bone->worldScaleY})
            d.add(v);
    std::vector<float> world;
    for (const Slot* slot : skeleton.drawOrder()) {
        for (float v : {slot->r, slot->g, slot->b, slot->a}) d.add(v);
        testing_support::worldVerticesOf(*slot, world);
        for (float v : world) d.add(v);
    }
}

struct RecordedPlay {
    const char* skeleton;
    const char* play;  // an animation's name, or "crossfade": the first into the second
    uint64_t digest;
};

// Recorded on x86-64. A change to the runtime that changes rounding changes these on
// purpose only; the test prints what it found.
const RecordedPlay kRecordedPlays[] = {
    {"hero", "idle", 0x9f672944a40fd654},
    {"hero", "walk", 0x99c27ee7b6bcfaaf},
    {"hero", "run", 0x5f4fbd6a661edade},
    {"hero", "shoot", 0x2d11cc44e124e512},
    {"hero", "taunt", 0x892f4b1f3d5a36e8},
    {"hero", "death", 0x8cd03fdd61000fe6},
    {"hero", "jump", 0xf21f2ba1737ae654},
    {"hero", "hit", 0xebffa933fcbf7257},
    {"hero", "empty", 0x391d438d8cb160ed},
    {"hero", "crossfade", 0x9ecbbb63325ec430},
    {"goblin", "walk", 0xd98b69a6dafaa617},
    {"goblin", "hurt", 0x20e1959f2eac67ce},
    {"goblin", "crossfade", 0xda5a0713ff1e71ca},
    {"lizard", "walk", 0xb9a970af41d2781f},
    {"lizard", "roar", 0x460466b7574c0659},
    {"lizard", "empty", 0x1ab0c149a0d10af5},
    {"lizard", "crossfade", 0x88b95612547730d8},
    {"spineboy", "death", 0xb7390ffa66b68d05},
    {"spineboy", "hit", 0x330c190afa0f68ef},
    {"spineboy", "idle", 0x148fb9a4f1c36cd3},
    {"spineboy", "jump", 0xed1fd525c3737377},
    {"spineboy", "run", 0xb68490a1cb8499de},
    {"spineboy", "shoot", 0x4673c72d9e27ad43},
    {"spineboy", "test", 0xbb07728718a50534},
    {"spineboy", "walk", 0x82c1d900ced6b1f5},
    {"spineboy", "crossfade", 0x790efe9cbc7dbbfb},
    {"goblins-mesh", "walk", 0x1f68bf483f1bef66},
    {"raptor", "empty", 0x2a2a21e86df7d8a5},
    {"raptor", "gungrab", 0x76961eeaaef3b480},
    {"raptor", "walk", 0x1113a5da57566254},
    {"raptor", "crossfade", 0xb5e7bb948e459e25},
    {"raggedy-spineboy", "animation", 0xd24889a392ea7724},
    {"gauge", "Fill", 0x11dde4a62dce7c85},
};

uint64_t recorded(const std::string& skeleton, const std::string& play) {
    for (const RecordedPlay& r : kRecordedPlays)
        if (skeleton == r.skeleton && play == r.play) return r.digest;
    return 0;
}

// A node of the skeleton data: its skeleton (in the data's second skin when it has one)
// and its animation state.
struct PlayedNode {
    explicit PlayedNode(const SkeletonData& data) : skeleton(data), state(data) {
        if (data.skins.size() > 1) skeleton.setSkin(data.skins[1].get());
        skeleton.setToSetupPose();
    }
    void frame() {
        state.update(1 / 30.0f);
        state.apply(skeleton);
        skeleton.updateWorldTransform();
    }
    Skeleton skeleton;
    AnimationState state;
};

// Plays each animation of an export for three seconds at 30 frames a second, looping from
// the setup pose, and crossfades its first animation into its second over 0.4 s. With
// `neighbours`, two other nodes of the same data are posed between its frames, each at
// its own point of the last animation, as a crowd's frame poses one node after another.
void expectRecordedPlays(const testing_support::ExportFolder& f, bool neighbours = false) {
    const testing_support::LoadedExport loaded = testing_support::loadExport(f);
    ASSERT_TRUE(loaded.data) << f.name;
    const SkeletonData* data = loaded.data.get();
    auto play = [&](const std::string& name, const Animation& first, const Animation* second) {
        PlayedNode node(*data);
        node.state.setAnimation(0, first, true);
        std::vector<std::unique_ptr<PlayedNode>> others;
        for (int i = 0; neighbours && i < 2; ++i) {
            others.push_back(std::make_unique<PlayedNode>(*data));
            others.back()->state.setAnimation(0, *data->animations.back(), true);
            others.back()->state.update(0.37f * static_cast<float>(i + 1));
        }
        std::vector<float> world;
        Digest d;
        for (int frame = 1; frame <= 90; ++frame) {
            if (second && frame == 20) {
                node.state.data().setMix(first, *second, 0.4f);
                node.state.setAnimation(0, *second, true);
            }
            node.frame();
            for (auto& other : others) {
                other->frame();
                for (const Slot* slot : other->skeleton.drawOrder()) testing_support::worldVerticesOf(*slot, world);
            }
            addPose(d, node.skeleton);
        }
        EXPECT_EQ(hex(recorded(f.name, name)), hex(d.value))
            << "found {\"" << f.name << "\", \"" << name << "\", " << hex(d.value) << "},";
    };
    for (const auto& animation : data->animations) play(animation->name(), *animation, nullptr);
    if (data->animations.size() > 1) play("crossfade", *data->animations[0], data->animations[1].get());
}

}  // namespace

TEST(SameFloats, OwnSkeletonsPlayAndCrossfadeToTheRecordedBits) {
    for (const testing_support::ExportFolder& f : testing_support::ownExportFolders()) expectRecordedPlays(f);
}

TEST(SameFloats, EditorExamplesPlayAndCrossfadeToTheRecordedBits) {
    SKIP_WITHOUT_EDITOR_EXPORTS();
    for (const testing_support::ExportFolder& f : testing_support::editorExportFolders()) expectRecordedPlays(f);
}

// Nodes of one skeleton data share what the data keeps for posing (weight layouts,
// timelines) and find their own data, skeleton and parents from their parts: each plays
// the recorded bits with others posed between its frames, and each part answers for its
// own node.
TEST(SameFloats, NodesOfOneDataPosedInTurnPlayTheRecordedBits) {
    std::vector<testing_support::ExportFolder> folders = testing_support::ownExportFolders();
    if (testing_support::editorExportsPresent())
        for (const testing_support::ExportFolder& f : testing_support::editorExportFolders())
            if (f.name == "raptor") folders.push_back(f);
    for (const testing_support::ExportFolder& f : folders) {
        expectRecordedPlays(f, true);
        const testing_support::LoadedExport loaded = testing_support::loadExport(f);
        ASSERT_TRUE(loaded.data) << f.name;
        const SkeletonData& data = *loaded.data;
        PlayedNode first(data), second(data);
        for (const Skeleton* skeleton : {&first.skeleton, &second.skeleton}) {
            ASSERT_EQ(skeleton->bones().size(), data.bones.size()) << f.name;
            for (size_t i = 0; i < data.bones.size(); ++i) {
                const Bone& bone = *skeleton->bones()[i];
                EXPECT_EQ(&bone.skeleton(), skeleton) << f.name << " bone " << i;
                EXPECT_EQ(&bone.data(), data.bones[i].get()) << f.name << " bone " << i;
                EXPECT_EQ(bone.index(), static_cast<int>(i)) << f.name;
                EXPECT_EQ(bone.parent(), skeleton->boneFor(data.bones[i]->parent)) << f.name << " bone " << i;
                EXPECT_EQ(skeleton->boneAt(static_cast<int>(i)), &bone) << f.name;
            }
            for (size_t i = 0; i < skeleton->slots().size(); ++i) {
                EXPECT_EQ(&skeleton->slots()[i]->data(), data.slots[i].get()) << f.name << " slot " << i;
                EXPECT_EQ(&skeleton->slots()[i]->bone().skeleton(), skeleton) << f.name << " slot " << i;
            }
        }
    }
}

namespace {

struct RecordedTween {
    const char* setup;  // makes `target` in `scene` and runs the tween on it
    const char* value;  // the tweened value, read after every frame
    float dt;
    uint64_t digest;
};

// Recorded on x86-64, as above.
const RecordedTween kRecordedTweens[] = {
    {"target = engine.ProgressTimer:create() target:runAction(valdor.LoadingBarFromTo:create(2, 30, 80))",
     "target:getPercentage()", 1 / 60.0f, 0x38f6ba731aae9f93},
    {"target = engine.ProgressTimer:create() target:runAction(valdor.LoadingBarFromTo:create(1.7, 3, 97):reverse())",
     "target:getPercentage()", 1 / 64.0f, 0xfba483a8bbe790f2},
    {"target = engine.Node:create() target:setPosition(0, 100) target:runAction(valdor.ShockMapAction:create(1.3, 7))",
     "target:getPositionY()", 1 / 60.0f, 0x6c95f3f4951f4859},
};

}  // namespace

TEST(SameFloats, TweensStepToTheRecordedBits) {
    engine::Director::getInstance()->runWithScene(engine::Scene::create());
    lua_State* L = testing_support::scriptState();
    for (const RecordedTween& t : kRecordedTweens) {
        SCOPED_TRACE(t.setup);
        ASSERT_EQ("", testing_support::runScript(std::string(t.setup) +
                                                 "\nengine.Director:getInstance():getRunningScene():addChild(target)\n"
                                                 "function tweened() return " + t.value + " end"));
        Digest d;
        for (int frame = 0; frame < 150; ++frame) {
            engine::Director::getInstance()->mainLoop(t.dt);
            lua_getglobal(L, "tweened");
            ASSERT_EQ(0, lua_pcall(L, 0, 1, 0)) << lua_tostring(L, -1);
            d.add(static_cast<float>(lua_tonumber(L, -1)));  // a float of the engine's, exactly
            lua_pop(L, 1);
        }
        EXPECT_EQ(hex(t.digest), hex(d.value)) << "found " << hex(d.value);
        ASSERT_EQ("", testing_support::runScript("target:removeFromParent() target = nil"));
    }
}
