// Posing: world transforms with inherited rotation, scale and flips, IK for one and two
// bones, and the bounds of what the slots show. Test thread only.
#include <gtest/gtest.h>

#include <cmath>

#include "RuntimeTestSupport.h"
#include "skeleton/Skeleton.h"

using namespace skeleton;

// Each test builds bone, slot and skin data by hand, makes a Skeleton from it, changes fields or
// flips on it, then runs updateWorldTransform before reading world values. Expected numbers are
// worked out by hand, so the plain row puts a child at (5, 0) under a root at (10, 0) turned 90
// degrees at world (10, 5) with rotation 90 + 10 = 100. The IK tests share IkRig, whose aim moves
// a target bone and solves the pose again, and whose tip reads where a bone ends.
TEST(SkeletonPose, WorldTransformsInheritRotationScaleAndFlips) {
    struct Case {
        const char* name;
        bool inheritRotation, inheritScale, flipX, flipY;
        float rootScale;
        float childX, childY, childRotation, childScaleX;
    } cases[] = {
        // Root at (10, 0) turned 90 degrees; child at (5, 0) turned 10 in its parent.
        {"plain", true, true, false, false, 1, 10, 5, 100, 1},
        {"no inherited rotation", false, true, false, false, 1, 10, 5, 10, 1},
        {"scaled root", true, true, false, false, 2, 10, 10, 100, 2},
        {"no inherited scale", true, false, false, false, 2, 10, 10, 100, 1},
        {"skeleton flipped on x", true, true, true, false, 1, -10, 5, 100, 1},
        {"skeleton flipped on y", true, true, false, true, 1, 10, -5, 100, 1},
    };
    for (const Case& c : cases) {
        DataBuilder b;
        b.bone("root", nullptr, 10, 0, 90).scaleX = c.rootScale;
        // The root's scale is set on both axes, so turning it 90 degrees cannot hide a mix-up of x
        // and y scale. At scale 2 the child's offset of 5 becomes 10, even when it does not
        // inherit the scale itself.
        b.data->bones[0]->scaleY = c.rootScale;
        BoneData& child = b.bone("child", "root", 5, 0, 10);
        child.inheritRotation = c.inheritRotation;
        child.inheritScale = c.inheritScale;
        Skeleton skeleton(*b.data);
        skeleton.flipX = c.flipX;
        skeleton.flipY = c.flipY;
        skeleton.updateWorldTransform();
        const Bone& bone = *skeleton.findBone("child");
        EXPECT_NEAR(bone.worldX, c.childX, 1e-4) << c.name;
        EXPECT_NEAR(bone.worldY, c.childY, 1e-4) << c.name;
        // The expected world rotation stays at 100 in the flipped rows too: a flip shows in the
        // position but is not folded into this angle.
        EXPECT_NEAR(bone.worldRotation, c.childRotation, 1e-4) << c.name;
        EXPECT_NEAR(bone.worldScaleX, c.childScaleX, 1e-4) << c.name;
        // worldToLocal undoes the bone's transform.
        float lx, ly, wx, wy;
        // The point lies off both axes with unequal coordinates, so a swapped axis or a lost sign
        // in either direction would show.
        bone.localToWorld(3, -2, wx, wy);
        bone.worldToLocal(wx, wy, lx, ly);
        EXPECT_NEAR(lx, 3, 1e-4) << c.name;
        EXPECT_NEAR(ly, -2, 1e-4) << c.name;
    }
}

namespace {

// A two-bone arm of reach 20 at scale 1, with a target bone beside it under the same root. The
// builder is declared before the skeleton, so the data is destroyed last; the skeleton's bones
// refer to it and must not outlive it.
struct IkRig {
    DataBuilder b;
    std::unique_ptr<Skeleton> skeleton;

    IkRig(float rootRotation, float rootScale, int bend, float mix, size_t bones) {
        b.bone("root", nullptr, 0, 0, rootRotation).scaleX = rootScale;
        b.data->bones[0]->scaleY = rootScale;
        b.bone("upper", "root", 1, 1, 20, 10);
        // Its x of 10 equals the upper bone's length, so the lower bone starts at the upper one's
        // tip. With an unturned root its world rotation is 20 - 15 = 5 degrees.
        b.bone("lower", "upper", 10, 0, -15, 10);
        b.bone("target", "root");
        auto ik = std::make_unique<IkConstraintData>("ik");
        // For two bones the parent goes in first and its child second; for one, the constraint
        // holds the lower bone alone and the upper keeps its own pose.
        ik->bones.push_back(b.data->findBone(bones == 1 ? "lower" : "upper"));
        if (bones == 2) ik->bones.push_back(b.data->findBone("lower"));
        ik->target = b.data->findBone("target");
        ik->bendDirection = bend;
        ik->mix = mix;
        b.data->ikConstraints.push_back(std::move(ik));
        skeleton = std::make_unique<Skeleton>(*b.data);
    }
    // Places the target bone at a point in skeleton space.
    void aim(float worldX, float worldY) {
        // The parent's world transform must be current, flips included, before worldToLocal can
        // use it. The second update below then solves the constraint for the moved target.
        skeleton->updateWorldTransform();
        Bone& target = *skeleton->findBone("target");
        // The target's position is local to the root, so with root scale 1.5 a world target of
        // (20, -10) is stored as about (13.33, -6.67).
        target.parent()->worldToLocal(worldX, worldY, target.x, target.y);
        skeleton->updateWorldTransform();
    }
    // A bone runs along its own x axis, so its end is the local point (length, 0). The result is
    // only as fresh as the last updateWorldTransform.
    void tip(const char* boneName, float& x, float& y) const {
        const Bone& bone = *skeleton->findBone(boneName);
        bone.localToWorld(bone.data().length, 0, x, y);
    }
};

}  // namespace

// Every target here lies within the chain's reach, so with mix 1 the tip must land on it. The
// widest row, the scaled root, is about 21.8 from the upper bone against a reach of 30.
TEST(SkeletonPose, TwoBoneIkReachesTheTarget) {
    struct Case {
        const char* name;
        float rootRotation, rootScale;
        int bend;
        bool flipX, flipY;
        float targetX, targetY;
    } cases[] = {
        {"plain", 0, 1, 1, false, false, 12, 6},
        {"other bend", 0, 1, -1, false, false, 12, 6},
        {"behind", 0, 1, 1, false, false, -8, -9},
        {"rotated root", 30, 1, 1, false, false, 5, 14},
        {"scaled root", 0, 1.5f, -1, false, false, 20, -10},
        {"flipped x", 0, 1, 1, true, false, -12, 6},
        {"flipped y", 0, 1, -1, false, true, 12, -6},
        {"flipped both", 15, 1, 1, true, true, -3, -15},
    };
    for (const Case& c : cases) {
        IkRig rig(c.rootRotation, c.rootScale, c.bend, 1, 2);
        // Flips are set before aim, since both of its updates and the conversion to local
        // coordinates depend on them.
        rig.skeleton->flipX = c.flipX;
        rig.skeleton->flipY = c.flipY;
        rig.aim(c.targetX, c.targetY);
        float x, y;
        rig.tip("lower", x, y);
        EXPECT_NEAR(x, c.targetX, 1e-3) << c.name;
        EXPECT_NEAR(y, c.targetY, 1e-3) << c.name;
        // A flip on one axis mirrors the arm and so turns the sign of the cross product; the
        // comparison below is written for unflipped poses.
        if (!c.flipX && !c.flipY) {
            // The elbow lies on the side the bend direction says.
            const Bone& upper = *rig.skeleton->findBone("upper");
            const Bone& lower = *rig.skeleton->findBone("lower");
            // Cross product of the line to the target with the line to the elbow. In the plain row
            // the elbow sits near (9.8, -3.75), giving 11 * -4.75 - 5 * 8.8, about -96: negative
            // for a positive bend.
            float cross = (c.targetX - upper.worldX) * (lower.worldY - upper.worldY) -
                          (c.targetY - upper.worldY) * (lower.worldX - upper.worldX);
            EXPECT_EQ(cross < 0, c.bend > 0) << c.name;
        }
    }
}

TEST(SkeletonPose, IkOutOfReachMixAndOneBone) {
    {
        IkRig rig(0, 1, 1, 1, 2);
        rig.aim(100, 100);  // beyond the chain's length: it points straight at the target
        const Bone& upper = *rig.skeleton->findBone("upper");
        float x, y;
        rig.tip("lower", x, y);
        float dx = x - upper.worldX, dy = y - upper.worldY;
        // The angle is measured from the upper bone's origin, which stays at (1, 1), so the chain
        // points along (99, 99), or 45 degrees.
        EXPECT_NEAR(std::atan2(dy, dx), std::atan2(100 - upper.worldY, 100 - upper.worldX), 1e-3);
        // Fully stretched, the two bones of length 10 lie in line and add up to 20.
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 20, 1e-2);
    }
    {
        IkRig rig(0, 1, 1, 0, 2);
        rig.aim(12, 6);
        const Bone& lower = *rig.skeleton->findBone("lower");
        EXPECT_FLOAT_EQ(lower.rotationIK, lower.rotation);  // mix 0 leaves the pose alone
    }
    for (bool flip : {false, true}) {
        IkRig rig(0, 1, 1, 1, 1);
        rig.skeleton->flipX = flip;
        const Bone& lower = *rig.skeleton->findBone("lower");
        // The lower bone's origin is read just below to place the target, so it has to be computed
        // first.
        rig.skeleton->updateWorldTransform();
        float tx = lower.worldX + (flip ? -3.0f : 3.0f), ty = lower.worldY + 4;
        rig.aim(tx, ty);
        float x, y;
        rig.tip("lower", x, y);
        // The target is 5 away at (3, 4) while the bone is 10 long. One bone can only turn, so its
        // tip passes through the target to twice the offset, (6, 8), mirrored in x when flipped.
        EXPECT_NEAR(x, lower.worldX + (flip ? -6.0f : 6.0f), 1e-3) << flip;
        EXPECT_NEAR(y, lower.worldY + 8, 1e-3) << flip;
    }
    {
        IkRig rig(0, 1, 1, 0.5f, 1);
        rig.skeleton->updateWorldTransform();
        Bone& lower = *rig.skeleton->findBone("lower");
        const float before = 20 - 15;  // the unconstrained world rotation
        rig.aim(lower.worldX, lower.worldY + 5);  // straight up: 90 degrees
        // Mix 0.5 goes half the way from 5 to 90 degrees: 5 + 85 / 2 = 47.5.
        EXPECT_NEAR(lower.worldRotation, before + (90 - before) / 2, 1e-3);
    }
}

TEST(SkeletonPose, BoundsOfRegionsAndSkins) {
    DataBuilder b;
    b.bone("root", nullptr, 10, 0, 90);
    b.slot("body", "root", "quad");
    b.slot("empty", "root");
    b.region("body", "quad", 4, 2);
    // This slot names no attachment in its setup, so the large region exists in the skin but must
    // not widen the first bounds.
    b.region("empty", "big", 100, 100);
    Skeleton skeleton(*b.data);
    skeleton.x = 100;
    skeleton.updateWorldTransform();
    Bounds bounds = skeleton.getBounds();
    ASSERT_FALSE(bounds.empty);
    // The centre is at x = 100 + 10. The quarter turn swaps the sides of the 4 by 2 region,
    // leaving 1 either way in x and 2 in y.
    EXPECT_NEAR(bounds.minX, 109, 1e-4);
    EXPECT_NEAR(bounds.maxX, 111, 1e-4);
    EXPECT_NEAR(bounds.minY, -2, 1e-4);
    EXPECT_NEAR(bounds.maxY, 2, 1e-4);

    EXPECT_TRUE(skeleton.setAttachment("empty", "big"));
    EXPECT_NEAR(skeleton.getBounds().width(), 100, 1e-3);
    EXPECT_FALSE(skeleton.setAttachment("empty", "missing"));
    // An empty name is a valid request that clears the slot and returns true, unlike an unknown
    // name, which returns false.
    EXPECT_TRUE(skeleton.setAttachment("empty", ""));
    EXPECT_TRUE(skeleton.setAttachment("body", ""));
    EXPECT_TRUE(skeleton.getBounds().empty);
    skeleton.setSlotsToSetupPose();
    EXPECT_EQ(skeleton.findSlot("body")->attachment(), b.data->defaultSkin->getAttachment(0, "quad"));
}

TEST(SkeletonPose, SkinSwitchKeepsAttachmentNames) {
    DataBuilder b;
    b.bone("root", nullptr);
    b.slot("head", "root", "face");
    b.region("head", "face", 1, 1);
    b.data->skins.push_back(std::make_unique<Skin>("goblin"));
    Skin& goblin = *b.data->skins.back();
    auto goblinFace = std::make_unique<RegionAttachment>("face");
    // The raw pointer is taken before the move hands ownership to the skin, so the test can
    // compare identities afterwards.
    RegionAttachment* goblinFacePtr = goblinFace.get();
    goblin.addAttachment(0, "face", std::move(goblinFace));
    Skeleton skeleton(*b.data);
    ASSERT_EQ(skeleton.findSlot("head")->attachment(), b.data->defaultSkin->getAttachment(0, "face"));
    ASSERT_TRUE(skeleton.setSkin("goblin"));
    // Both skins hold an attachment called "face" for slot 0, so switching skins replaces the one
    // on show with its namesake.
    EXPECT_EQ(skeleton.findSlot("head")->attachment(), goblinFacePtr);
    EXPECT_EQ(skeleton.getAttachment("head", "face"), goblinFacePtr);
    EXPECT_FALSE(skeleton.setSkin("nobody"));
}
