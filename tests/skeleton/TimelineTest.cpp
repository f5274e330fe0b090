// Timelines pose the skeleton from their keys: curves, blending by alpha, relative
// values, held choices (attachments, draw order), FFD. Test thread only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RuntimeTestSupport.h"
#include "skeleton/AttachmentTimeline.h"
#include "skeleton/ColorTimeline.h"
#include "skeleton/DrawOrderTimeline.h"
#include "skeleton/FfdTimeline.h"
#include "skeleton/FlipTimeline.h"
#include "skeleton/MeshAttachment.h"
#include "skeleton/RotateTimeline.h"
#include "skeleton/ScaleTimeline.h"
#include "skeleton/Skeleton.h"
#include "skeleton/TranslateTimeline.h"

using namespace skeleton;

// The tests set keys on timelines by hand and apply them straight to a skeleton at chosen times
// and alphas, with no animation state between. Apply starts from the skeleton's present values in
// places, so a test either returns to the setup pose between calls or counts on what the last call
// left. Numeric keys are blended, while attachments, draw order and flips hold the latest key
// reached.
TEST(Timelines, BoneKeysCurvesAndAlpha) {
    DataBuilder b;
    BoneData& setup = b.bone("root", nullptr, 2, 0, 0);
    setup.scaleX = 2;
    Skeleton skeleton(*b.data);
    Bone& bone = *skeleton.findBone("root");

    RotateTimeline wrap(2);  // 350 to 10 degrees goes the short way, through 0
    wrap.setFrame(0, 0, 350);
    wrap.setFrame(1, 1, 10);
    RotateTimeline stepped(2);
    stepped.setFrame(0, 0, 0);
    stepped.setFrame(1, 1, 100);
    // Stepping belongs to the span that starts at key 0: the value stays 0 until time 1, then
    // jumps to 100.
    stepped.setStepped(0);
    RotateTimeline eased(2);
    eased.setFrame(0, 0, 0);
    eased.setFrame(1, 1, 100);
    // The control points (0.25, 0) and (0.75, 1) are symmetric about the middle, so half the time
    // still gives half the value, 50.
    eased.setCurve(0, 0.25f, 0, 0.75f, 1);
    TranslateTimeline translate(1);
    // The only key is at 0.5, so applying at 0.25 comes before it and must leave the setup x of 2.
    translate.setFrame(0, 0.5f, 10, -1);
    ScaleTimeline scale(1);
    scale.setFrame(0, 0, 1.5f, 3);

    struct Case {
        const char* name;
        const Timeline& timeline;
        float time, alpha;
        // A pointer to member lets one table check different fields of the same bone.
        float Bone::*field;
        float expected;
    } cases[] = {
        {"wrap quarter", wrap, 0.25f, 1, &Bone::rotation, -5},
        {"wrap half", wrap, 0.5f, 1, &Bone::rotation, 0},
        {"wrap past the end", wrap, 5, 1, &Bone::rotation, 10},
        {"stepped holds", stepped, 0.99f, 1, &Bone::rotation, 0},
        {"stepped at key", stepped, 1, 1, &Bone::rotation, 100},
        {"eased middle", eased, 0.5f, 1, &Bone::rotation, 50},
        {"eased mixed", eased, 0.5f, 0.5f, &Bone::rotation, 25},
        {"translate adds to setup", translate, 1, 1, &Bone::x, 12},
        {"translate blends", translate, 1, 0.5f, &Bone::x, 7},
        {"translate before first key", translate, 0.25f, 1, &Bone::x, 2},
        {"scale multiplies setup", scale, 0, 1, &Bone::scaleX, 3},
        {"scale y", scale, 0, 1, &Bone::scaleY, 3},
    };
    for (const Case& c : cases) {
        // Without the reset, a row with alpha below 1 would blend from the previous row's result.
        // From setup, x goes from 2 to 2 + 10 * 0.5 = 7, and scaleX to 2 * 1.5 = 3.
        skeleton.setToSetupPose();
        c.timeline.apply(skeleton, c.time, c.alpha);
        EXPECT_NEAR(bone.*c.field, c.expected, 1e-3) << c.name;
    }
    // Ease-in-out starts slow.
    skeleton.setToSetupPose();
    eased.apply(skeleton, 0.25f, 1);
    // A straight line would give 25 here, so a result under 20 shows that the curve is in use.
    EXPECT_LT(bone.rotation, 20);
    EXPECT_GT(bone.rotation, 0);
}

TEST(Timelines, SlotKeysAndDrawOrder) {
    DataBuilder b;
    b.bone("root", nullptr);
    b.slot("a", "root", "one");
    b.slot("b", "root");
    b.slot("c", "root");
    b.region("a", "one", 1, 1);
    // Added to the skin only; the slot still starts out showing "one".
    RegionAttachment& two = b.region("a", "two", 1, 1);
    Skeleton skeleton(*b.data);
    Slot& a = *skeleton.findSlot("a");

    ColorTimeline color(2);
    color.slotIndex = 0;
    color.setFrame(0, 0, 1, 1, 1, 1);
    color.setFrame(1, 1, 0, 0, 0, 0);
    color.apply(skeleton, 0.5f, 1);
    EXPECT_FLOAT_EQ(a.a, 0.5f);
    // No reset here on purpose of the sum: alpha 0.5 blends from the 0.5 left by the call above
    // towards the key's 0, giving 0.25.
    color.apply(skeleton, 1, 0.5f);
    EXPECT_FLOAT_EQ(a.a, 0.25f);

    AttachmentTimeline attachments(3);
    attachments.slotIndex = 0;
    attachments.setFrame(0, 0.5f, "two");
    // An empty name is a key in its own right: it clears the slot.
    attachments.setFrame(1, 1, "");
    attachments.setFrame(2, 2, "one");
    attachments.apply(skeleton, 0.1f, 1);
    EXPECT_EQ(a.attachment()->name(), "one");  // before the first key: unchanged
    attachments.apply(skeleton, 0.7f, 1);
    EXPECT_EQ(a.attachment(), &two);
    attachments.apply(skeleton, 1.5f, 1);
    EXPECT_EQ(a.attachment(), nullptr);
    attachments.apply(skeleton, 9, 1);
    EXPECT_EQ(a.attachment()->name(), "one");

    DrawOrderTimeline order(2, 3);
    // Each entry is the index of the slot drawn at that place, so {2, 0, 1} draws c, then a, then
    // b.
    order.setFrame(0, 0, {2, 0, 1});
    // An empty list stands for the setup order, which puts a first again.
    order.setFrame(1, 1, {});
    order.apply(skeleton, 0.5f, 1);
    EXPECT_EQ(skeleton.drawOrder()[0], skeleton.findSlot("c"));
    EXPECT_EQ(skeleton.drawOrder()[1], &a);
    order.apply(skeleton, 1, 1);
    EXPECT_EQ(skeleton.drawOrder()[0], &a);
}

// Keys share their names: cycling among more names than the latest few searched, setting
// a key twice and leaving one unset, each key still gives back its own name.
TEST(Timelines, AttachmentKeysKeepTheirNames) {
    const int count = 40;
    // One key more than is set, so the last stays unset and must read back as an empty name.
    AttachmentTimeline attachments(count + 1);
    std::vector<std::string> expected(count + 1);
    for (int i = 0; i < count; ++i) {
        // Multiplying by 7 modulo 13 walks through 13 different names before repeating, so names
        // come back after many others; every fifth key is empty.
        expected[i] = i % 5 == 4 ? "" : "attachment-with-a-long-name-" + std::to_string(i * 7 % 13);
        attachments.setFrame(i, static_cast<float>(i), expected[i]);
    }
    attachments.setFrame(3, 3, "replaced");
    expected[3] = "replaced";
    for (int i = 0; i <= count; ++i) EXPECT_EQ(attachments.frameAttachmentName(i), expected[i]) << "key " << i;
}

TEST(Timelines, FlipAndFfd) {
    DataBuilder b;
    b.bone("root", nullptr);
    b.slot("s", "root", "m");
    auto mesh = std::make_unique<MeshAttachment>("m");
    mesh->vertices = {0, 0, 10, 0};
    // Kept before the move, because the FFD timeline below is tied to this very attachment by
    // pointer.
    MeshAttachment* meshPtr = mesh.get();
    b.defaultSkin().addAttachment(0, "m", std::move(mesh));
    Skeleton skeleton(*b.data);
    skeleton.updateWorldTransform();
    Slot& slot = *skeleton.findSlot("s");

    FlipTimeline flip(2, true);
    flip.setFrame(0, 0, true);
    flip.setFrame(1, 1, false);
    // A flip cannot be blended, so halfway between the keys the first one still holds.
    flip.apply(skeleton, 0.5f, 1);
    EXPECT_TRUE(skeleton.findBone("root")->flipX);
    flip.apply(skeleton, 1, 1);
    EXPECT_FALSE(skeleton.findBone("root")->flipX);

    FfdTimeline ffd(2, 4);
    ffd.slotIndex = 0;
    ffd.attachment = meshPtr;
    // Keys hold full vertex positions rather than offsets: this one equals the mesh's own
    // vertices.
    ffd.setFrame(0, 0, {0, 0, 10, 0});
    ffd.setFrame(1, 1, {0, 4, 10, 8});
    ffd.apply(skeleton, 0.5f, 1);
    // Halfway between the keys the y values are (0 + 4) / 2 = 2 and (0 + 8) / 2 = 4.
    EXPECT_EQ(slot.attachmentVertices, (std::vector<float>{0, 2, 10, 4}));
    std::vector<float> world;
    meshPtr->computeWorldVertices(slot, world);
    // The root bone has no offset, turn or scale, so world vertices equal the deformed local ones.
    EXPECT_EQ(world, (std::vector<float>{0, 2, 10, 4}));
    // Another attachment in the slot is not deformed, and showing it drops the deformation.
    slot.setAttachment(nullptr);
    EXPECT_TRUE(slot.attachmentVertices.empty());
    ffd.apply(skeleton, 0.5f, 1);
    EXPECT_TRUE(slot.attachmentVertices.empty());
}
