// The pose computed the fast way is the pose of the plain way: whole exports through a
// few seconds of play against poses recorded from the straightforward runtime, and the
// update order, Bezier easing, key search, angle wrapping, FFD blends and skinned
// vertices each against a one-step-at-a-time reference, on random and odd inputs.
// Test thread only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "RuntimeTestSupport.h"
#include "skeleton/AnimationState.h"
#include "skeleton/Atlas.h"
#include "skeleton/FfdTimeline.h"
#include "skeleton/MeshAttachment.h"
#include "skeleton/RotateTimeline.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonJson.h"
#include "skeleton/SkeletonJsonReader.h"
#include "skeleton/SkeletonMath.h"
#include "skeleton/SkinnedMeshAttachment.h"
#include "support/SkeletonExports.h"
#include "support/TestSupport.h"

using namespace skeleton;
using testing_support::ExportFolder;

namespace {

// Compares the stored bits, so 0 and -0 differ and a NaN equals a NaN of the same bits. Plain ==
// would say the opposite in both cases.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Weighted sums of the bones' world transforms and of every attachment's world vertices.
struct Fingerprint {
    double bones = 0, vertices = 0;
};

// The weight grows by one from bone to bone, and the six values of a bone have factors of their
// own, so values that trade places change the sum. With worldX of 10 and 20 on the first two bones
// the sum has 1 * 10 + 2 * 20 = 50; swapped, it has 40.
Fingerprint fingerprintOf(const Skeleton& skeleton) {
    Fingerprint f;
    double weight = 1;
    for (const auto& bone : skeleton.bones()) {
        f.bones += weight * (bone->worldX + 2.0 * bone->worldY + 3.0 * bone->m00 + 5.0 * bone->m01 + 7.0 * bone->m10 +
                             11.0 * bone->m11);
        weight += 1;
    }
    std::vector<float> world;
    // The weight starts again for the vertices but then runs on from slot to slot. A changed draw
    // order, or a slot with more or fewer vertices, therefore shifts the weights of all that
    // follows.
    weight = 1;
    for (const Slot* slot : skeleton.drawOrder()) {
        testing_support::worldVerticesOf(*slot, world);
        for (float v : world) {
            f.vertices += weight * v;
            weight += 1;
        }
    }
    return f;
}

// A row is compared when its skeleton, animation and frame all match during play, so the frame has
// to lie within the 90 that are played.
struct RecordedPose {
    const char* skeleton;
    const char* animation;
    int frame;  // of 1/30 s, the animation looping from the setup pose
    double bones, vertices;
};

// Recorded from the runtime as it was before its hot paths were reworked.
const RecordedPose kRecorded[] = {
        {"goblin", "walk", 10, 7722.625161, 375316.1424},
        {"goblin", "walk", 45, 7496.527655, 362269.1392},
        {"goblin", "walk", 90, 7653.697648, 380954.5852},
        {"goblin", "hurt", 10, 7694.879648, 323159.6184},
        {"goblin", "hurt", 45, 7707.125203, 393525.2386},
        {"goblin", "hurt", 90, 7572.544825, 371472.29},
        {"lizard", "walk", 10, 30303.64428, 570315.2311},
        {"lizard", "walk", 45, 29221.79685, 565768.5472},
        {"lizard", "walk", 90, 31063.32723, 547691.015},
        {"lizard", "roar", 10, 28182.32472, 503674.1307},
        {"lizard", "roar", 45, 29010.50064, 507030.1456},
        {"lizard", "roar", 90, 29010.49942, 507030.1047},
        {"lizard", "empty", 10, 29922.39525, 532607.5526},
        {"lizard", "empty", 45, 29922.39525, 532607.5526},
        {"lizard", "empty", 90, 29922.39525, 532607.5526},
        {"raptor", "empty", 10, 1995215.446, 70928937.65},
        {"raptor", "empty", 45, 1995215.446, 70928937.65},
        {"raptor", "empty", 90, 1995215.446, 70928937.65},
        {"raptor", "gungrab", 10, 1967038.423, 64186650.75},
        {"raptor", "gungrab", 45, 1980275.883, 70359966.79},
        {"raptor", "gungrab", 90, 1975507.56, 64111438.88},
        {"raptor", "walk", 10, 2853373.159, 121944829.4},
        {"raptor", "walk", 45, 2665707.464, 111886138.1},
        {"raptor", "walk", 90, 2842365.812, 126447701.2},
};

// Plays each animation of the export on a skeleton and state of its own, so that no pose leaks
// from one animation into the next, and compares the fingerprint at the frames that have a
// recorded row.
void playAgainstRecorded(const ExportFolder& f) {
    const testing_support::LoadedExport loaded = testing_support::loadExport(f);
    ASSERT_TRUE(loaded.data) << f.name;
    const SkeletonData* data = loaded.data.get();
    int checked = 0;
    for (const auto& animation : data->animations) {
        Skeleton skeleton(*data);
        // Where there are several skins the second is worn. The recorded vertex sums belong to
        // that choice, so wearing another skin would need new recordings.
        if (data->skins.size() > 1) skeleton.setSkin(data->skins[1].get());
        skeleton.setToSetupPose();
        AnimationState state(*data);
        state.setAnimation(0, *animation, true);
        // Time advances in 90 steps of 1/30 s, three seconds in all, and not by a jump to the
        // wanted frame, so the rounding of the summed steps is part of what was recorded.
        for (int frame = 1; frame <= 90; ++frame) {
            // The order matters: the state's time moves on, its animation is then applied to the
            // bones and slots, and the world transforms, which the fingerprint reads, are worked
            // out last.
            state.update(1 / 30.0f);
            state.apply(skeleton);
            skeleton.updateWorldTransform();
            for (const RecordedPose& r : kRecorded) {
                if (f.name != r.skeleton || animation->name() != r.animation || frame != r.frame) continue;
                const Fingerprint now = fingerprintOf(skeleton);
                // The tolerance is relative, as the rows hold about ten digits of sums of very
                // different size. For the lizard's bone sum of 30303.64 it allows a difference of
                // about 0.03.
                EXPECT_NEAR(now.bones, r.bones, 1e-6 * std::fabs(r.bones)) << f.name << " " << r.animation << " " << frame;
                EXPECT_NEAR(now.vertices, r.vertices, 1e-6 * std::fabs(r.vertices))
                    << f.name << " " << r.animation << " " << frame;
                ++checked;
            }
        }
    }
    // Without this an export whose animation names match no row would pass with nothing compared.
    EXPECT_GT(checked, 0) << f.name;
}

}  // namespace

TEST(PoseEquivalence, OwnExportsPlayTheRecordedPoses) {
    for (const char* name : {"lizard", "goblin"}) playAgainstRecorded(testing_support::ownExportFolder(name));
}

TEST(PoseEquivalence, RaptorPlaysTheRecordedPoses) {
    SKIP_WITHOUT_EDITOR_EXPORTS();
    for (const ExportFolder& f : testing_support::editorExportFolders())
        if (f.name == "raptor") playAgainstRecorded(f);
}

namespace {

// Every bone, then after each constraint the subtrees of the bones it bent.
void updateEveryBoneAfterEachConstraint(Skeleton& skeleton) {
    const auto& bones = skeleton.bones();
    // Bends start again from the plain rotation for all bones before the first world transform is
    // computed. Otherwise the bend of the frame before would remain in rotationIK.
    for (const auto& bone : bones) bone->rotationIK = bone->rotation;
    // Goes in list order and so relies on parents standing before their children, since a bone's
    // world transform builds on its parent's.
    for (const auto& bone : bones) bone->updateWorldTransform();
    std::vector<char> bent;
    // Marks and updates the root and its descendants in one pass, which works because parents come
    // first. With bone 1 under 0, 2 under 1 and 3 under 0, a start at 1 updates 1 and 2 and leaves
    // 3 alone.
    auto updateSubtree = [&](const Bone* root) {
        bent.assign(bones.size(), 0);
        for (size_t i = static_cast<size_t>(root->index()); i < bones.size(); ++i) {
            const Bone* parent = bones[i]->parent();
            // The root is taken whatever its parent is; another bone is taken if its parent was
            // marked earlier in this same pass.
            if (bones[i].get() != root && !(parent && bent[static_cast<size_t>(parent->index())])) continue;
            bent[i] = 1;
            bones[i]->updateWorldTransform();
        }
    };
    for (const auto& ik : skeleton.ikConstraints()) {
        if (!ik->target || ik->bones.empty()) continue;
        ik->apply();
        updateSubtree(ik->bones[0]);
        // The marks still describe the subtree of the first bone. A second bone inside it is up to
        // date already, but an unrelated bone or an ancestor of the first needs a pass of its own.
        if (ik->bones.size() > 1 && !bent[static_cast<size_t>(ik->bones[1]->index())]) updateSubtree(ik->bones[1]);
    }
}

// Both skeletons must be made from the same data, as the bones are paired by position. A failed
// ASSERT leaves just this function, so a caller that loops has to ask for the failure itself.
void expectSamePose(const Skeleton& a, const Skeleton& b, const std::string& what) {
    for (size_t i = 0; i < a.bones().size(); ++i) {
        const Bone& x = *a.bones()[i];
        const Bone& y = *b.bones()[i];
        // The world values and the bend are compared bit by bit, so the two ways must also do
        // their arithmetic in the same order; a result that is merely close fails.
        const float xs[] = {x.worldX, x.worldY, x.m00, x.m01, x.m10, x.m11,
                            x.worldRotation, x.worldScaleX, x.worldScaleY, x.rotationIK};
        const float ys[] = {y.worldX, y.worldY, y.m00, y.m01, y.m10, y.m11,
                            y.worldRotation, y.worldScaleX, y.worldScaleY, y.rotationIK};
        for (size_t k = 0; k < std::size(xs); ++k)
            ASSERT_TRUE(sameBits(xs[k], ys[k])) << what << " bone " << i << " value " << k << ": " << xs[k] << " vs " << ys[k];
        ASSERT_EQ(x.worldFlipX, y.worldFlipX) << what << " bone " << i;
        ASSERT_EQ(x.worldFlipY, y.worldFlipY) << what << " bone " << i;
    }
}

// A random tree of bones with random constraints: mostly parent and child, sometimes
// unrelated or reversed bones, targets anywhere, including inside the bent chains.
std::unique_ptr<SkeletonData> randomRig(std::mt19937& random) {
    auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    // Gives 0 to n - 1. n must be at least 1, as n - 1 would wrap round for zero.
    auto below = [&](size_t n) { return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(random)); };
    DataBuilder b;
    const size_t boneCount = 2 + below(14);
    for (size_t i = 0; i < boneCount; ++i) {
        const std::string name = "b" + std::to_string(i);
        // The parent is drawn from the bones made before, which keeps parents ahead of children.
        // The first bone has none to draw from, and below(0) must not be called.
        const std::string parent = "b" + std::to_string(i == 0 ? 0 : below(i));
        // About one later bone in eight gets no parent and becomes a further root. The compiler
        // may evaluate these random arguments in whichever order it likes, so one seed can give
        // other rigs elsewhere; the test compares two skeletons of the same rig and does not
        // depend on which rig it is.
        BoneData& bone = b.bone(name.c_str(), i == 0 || below(8) == 0 ? nullptr : parent.c_str(), uniform(-20, 20),
                                uniform(-20, 20), uniform(-180, 180), uniform(0, 15));
        // One bone in six is mirrored by a negative scale, apart from the flips below, so both
        // ways of turning a bone's handedness meet in the rigs.
        bone.scaleX = below(6) == 0 ? -uniform(0.5f, 2) : uniform(0.5f, 2);
        bone.scaleY = uniform(0.5f, 2);
        bone.inheritRotation = below(5) != 0;
        bone.inheritScale = below(5) != 0;
        bone.flipX = below(7) == 0;
        bone.flipY = below(9) == 0;
    }
    const size_t constraints = below(6);
    for (size_t k = 0; k < constraints; ++k) {
        auto ik = std::make_unique<IkConstraintData>("ik" + std::to_string(k));
        const BoneData* first = b.data->bones[below(boneCount)].get();
        ik->bones.push_back(first);
        // Three constraints in four get a second bone. Of the children of the first bone, the last
        // one to win a coin toss is taken; with no winner it is a bone from anywhere, which may be
        // the first bone itself or its ancestor.
        if (below(4) != 0) {
            const BoneData* second = nullptr;
            for (const auto& bone : b.data->bones)
                if (bone->parent == first && below(2) == 0) second = bone.get();
            ik->bones.push_back(second ? second : b.data->bones[below(boneCount)].get());
        }
        // About one constraint in ten stays without a target, which both ways of updating have to
        // pass over.
        if (below(10) != 0) ik->target = b.data->bones[below(boneCount)].get();
        ik->bendDirection = below(2) ? 1 : -1;
        // A quarter of the constraints have a mix of exactly 0, another quarter (3/4 * 1/3)
        // exactly 1, and the other half something in between, so the two ends are met often.
        ik->mix = below(4) == 0 ? 0.0f : (below(3) == 0 ? 1.0f : uniform(0, 1));
        b.data->ikConstraints.push_back(std::move(ik));
    }
    // A member of a local object is not moved by a plain return, so the unique_ptr needs the
    // explicit move.
    return std::move(b.data);
}

}  // namespace

TEST(PoseEquivalence, ConstraintsSeeAndLeaveThePoseOfSubtreeUpdates) {
    std::mt19937 random(20261224);
    auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    for (int rig = 0; rig < 300; ++rig) {
        auto data = randomRig(random);
        // Two skeletons of the same data get the same changes throughout; one is updated by the
        // runtime, the other by the plain reference above.
        Skeleton fast(*data), plain(*data);
        for (Skeleton* s : {&fast, &plain}) {
            // The remainders give rigs with no flip, with either one and with both: rig 7 has 7 %
            // 3 = 1 and 7 % 5 = 2, so it is flipped both ways.
            s->flipX = rig % 3 == 1;
            s->flipY = rig % 5 == 2;
        }
        // Frames 0 and 1 run with the constraints as built, frames 2 and 3 with changed ones, so
        // an update order worked out on the first frames has to be noticed as out of date.
        for (int frame = 0; frame < 4; ++frame) {
            if (frame == 2 && !fast.ikConstraints().empty()) {
                // Constraints given other bones after the skeleton was made are honoured.
                const size_t k = static_cast<size_t>(rig) % fast.ikConstraints().size();
                const int to = rig % static_cast<int>(fast.bones().size());
                // Each skeleton is given its own bone of the same index. The new target may well
                // be a bone that the constraint bends.
                fast.ikConstraints()[k]->target = fast.boneAt(to);
                plain.ikConstraints()[k]->target = plain.boneAt(to);
                if (!fast.ikConstraints()[k]->bones.empty()) {
                    fast.ikConstraints()[k]->bones[0] = fast.boneAt(0);
                    plain.ikConstraints()[k]->bones[0] = plain.boneAt(0);
                }
            }
            for (size_t i = 0; i < fast.bones().size(); ++i) {
                // Drawn once per bone and then given to both skeletons; drawing inside the inner
                // loop would pose them differently. The changes add up over the four frames.
                const float turn = uniform(-90, 90), dx = uniform(-5, 5);
                for (Skeleton* s : {&fast, &plain}) {
                    s->bones()[i]->rotation += turn;
                    s->bones()[i]->x += dx;
                }
            }
            fast.updateWorldTransform();
            updateEveryBoneAfterEachConstraint(plain);
            expectSamePose(fast, plain, "rig " + std::to_string(rig) + " frame " + std::to_string(frame));
            // The ASSERT in the helper has not left this test, so it stops here at the first rig
            // that differs.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(PoseEquivalence, ConstraintsHandedAnotherSkeletonsBones) {
    std::mt19937 random(99);
    // Draws rigs until one has a constraint to alter and at most six bones, few enough that the
    // index of the foreign bone used below, 39, lies far outside the skeleton's own list.
    auto small = randomRig(random);
    while (small->ikConstraints.empty() || small->bones.size() > 6) small = randomRig(random);
    DataBuilder big;
    big.bone("root", nullptr, 1, 2, 3);
    for (int i = 1; i < 40; ++i) big.bone(("b" + std::to_string(i)).c_str(), "root", static_cast<float>(i), 0, 10);
    Skeleton other(*big.data);
    // The foreign skeleton's world transforms have to be computed first, because neither update of
    // the small skeletons does it and the target's world position is what the constraint aims at.
    other.updateWorldTransform();
    Skeleton fast(*small), plain(*small);
    // A target elsewhere is read where it stands.
    fast.ikConstraints()[0]->target = other.bones().back().get();
    plain.ikConstraints()[0]->target = other.bones().back().get();
    fast.updateWorldTransform();
    updateEveryBoneAfterEachConstraint(plain);
    expectSamePose(fast, plain, "foreign target");
    // A constrained bone elsewhere is not one of this skeleton's to update (nor to index:
    // the sanitizer builds watch the reads).
    Bone& foreign = *other.bones().back();
    foreign.x += 5;  // stale on purpose: only its own skeleton updates it
    // Taken after x was moved but before the update: if the small skeleton updated the foreign
    // bone, the new x would reach worldX and the comparison below would fail.
    const float worldX = foreign.worldX;
    fast.ikConstraints()[0]->bones[0] = &foreign;
    fast.updateWorldTransform();
    EXPECT_EQ(foreign.worldX, worldX);
}

namespace {

// The easing as 24 single halvings.
float bisectedEasing(float percent, float cx1, float cy1, float cx2, float cy2) {
    // One coordinate of a cubic Bezier curve whose ends are fixed at 0 and 1, so just the two
    // inner points are passed. For t = 0.5 with 0.25 and 0.75 it gives 0.09375 + 0.28125 + 0.125 =
    // 0.5.
    auto bezier = [](float t, float p1, float p2) {
        float u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    // NaN passes through the clamp, and each comparison with it below is false. High is then
    // halved 24 times, and the result is the easing at t = 2^-25, next to the start.
    percent = std::clamp(percent, 0.0f, 1.0f);
    // With both x values within 0 to 1 the curve's x never falls as t grows, which the halving
    // relies on. The y values stay as they are, so the easing may go below 0 or above 1.
    cx1 = std::clamp(cx1, 0.0f, 1.0f);
    cx2 = std::clamp(cx2, 0.0f, 1.0f);
    float low = 0, high = 1;
    // Keeps the t that is sought between low and high, and leaves a span of 2^-24. For percent
    // 0.25 on the curve 0.25, 0.75 the first t of 0.5 gives x = 0.5, which is not below 0.25, so
    // high becomes 0.5.
    for (int i = 0; i < 24; ++i) {
        float t = (low + high) / 2;
        if (bezier(t, cx1, cx2) < percent) low = t;
        else high = t;
    }
    return bezier((low + high) / 2, cy1, cy2);
}

}  // namespace

TEST(PoseEquivalence, BezierEasingIsTheOneHalvingAtATimeEasing) {
    struct Curve {
        float cx1, cy1, cx2, cy2;
    };
    std::vector<Curve> curves = {{0.25f, 0, 0.75f, 1}, {0, 0, 1, 1}, {1, 1, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1},
                                 {0.5f, -1, 0.5f, 2}, {-3, 0.2f, 4, 0.8f}, {0.1f, 0.9f, 0.2f, 0.1f},
                                 // x flat in the middle, or at an end: a solved guess lands
                                 // many leaves from where the halvings go.
                                 {1, 0, 0, 1}, {0.999f, 0, 0.001f, 1}, {0, 0, 0.01f, 1}, {0.99f, 0, 1, 1}};
    std::vector<float> percents = {0, 1e-30f, 1e-7f, 0.25f, 0.5f, 0.75f, 0.9999999f, 1, -1, 2,
                                   std::numeric_limits<float>::quiet_NaN()};
    std::mt19937 random(7);
    // The y values reach from -1 to 2, so many of the random curves overshoot.
    std::uniform_real_distribution<float> unit(0, 1), wide(-1, 2);
    for (int i = 0; i < 200; ++i) curves.push_back({unit(random), wide(random), unit(random), wide(random)});
    for (int i = 0; i < 2000; ++i) percents.push_back(unit(random));
    // Near the flat middle of the first of those, and next to the ends.
    for (int i = -40; i <= 40; ++i) percents.push_back(0.5f + static_cast<float>(i) * 1e-8f);
    for (int i = 1; i <= 40; ++i) percents.push_back(static_cast<float>(i) * 1e-9f);
    // Floats just below 1 are about 6e-8 apart, so this walks through the 40 nearest to it.
    for (int i = 1; i <= 40; ++i) percents.push_back(1 - static_cast<float>(i) * 6e-8f);
    RotateTimeline timeline(2);
    for (const Curve& c : curves) {
        timeline.setCurve(0, c.cx1, c.cy1, c.cx2, c.cy2);
        for (float p : percents) {
            const float expected = bisectedEasing(p, c.cx1, c.cy1, c.cx2, c.cy2);
            ASSERT_TRUE(sameBits(timeline.getCurvePercent(0, p), expected))
                << "curve " << c.cx1 << " " << c.cy1 << " " << c.cx2 << " " << c.cy2 << " at " << p;
        }
    }
}

// Timelines ease between two keys without clamping framePercent's fraction again: the
// same bits as the clamped easing for every kind of curve, at the keys' own times and
// between them, for empty and endless spans, -0 and NaN.
TEST(PoseEquivalence, EasingBetweenKeysIsTheClampedEasing) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Of the four keys, 1 is stepped and 2 has a Bezier curve that overshoots; 0 and 3 keep the
    // curve they were constructed with.
    RotateTimeline timeline(4);
    timeline.setStepped(1);
    timeline.setCurve(2, 0.25f, -1, 0.75f, 2);
    // Among these are an empty span, one that runs backwards, endless ones, one that ends in NaN,
    // and a last one whose ends are neighbouring floats.
    const float spans[][2] = {{0, 1}, {0.5f, 0.5f}, {1, 0}, {-inf, inf}, {0, inf}, {0, nan}, {2, 2.0000002f}};
    const float times[] = {-1, -0.0f, 0, 1e-30f, 0.3f, 0.5f, 1, 2, 2.0000001f, inf, -inf, nan};
    for (int frame = 0; frame < 4; ++frame)
        for (const auto& span : spans)
            for (float time : times)
                ASSERT_TRUE(sameBits(timeline.curvePercentAt(frame, time, span[0], span[1]),
                                     timeline.getCurvePercent(frame, framePercent(time, span[0], span[1]))))
                    << frame << " " << time << " in " << span[0] << " " << span[1];
}

TEST(PoseEquivalence, KeySearchAndAngleWrapping) {
    const std::vector<float> keys = {0, 0.5f, 0.5f, 1, 2, 2, 2, 3.5f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float time : {-1.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 2.0f, 3.0f, 3.5f, 9.0f}) {
        // The expected index is that of the first key later than the time, so keys that share a
        // time are all passed: 0.5 gives 3, 2 gives 7, a time before the first key gives 0 and 9
        // gives 8, the number of keys.
        const int expected = static_cast<int>(std::upper_bound(keys.begin(), keys.end(), time) - keys.begin());
        EXPECT_EQ(upperFrame(keys, time), expected) << time;
    }
    EXPECT_EQ(upperFrame(keys, nan), static_cast<int>(keys.size()));
    // Between the first key and the last, the search of the inner keys alone finds the
    // same key for keys in order, of every count, and a key in range for keys out of order.
    for (size_t count = 2; count <= keys.size(); ++count) {
        const std::vector<float> some(keys.begin(), keys.begin() + static_cast<long>(count));
        // Stops short of the last key, as the inner search is asked just for times between the
        // first and the last. Steps of 0.125 are exact in binary, so the keys' own times are hit.
        for (float time = some.front(); time < some.back(); time += 0.125f)
            EXPECT_EQ(upperInnerFrame(some, 1, time), upperFrame(some, time)) << count << " keys at " << time;
    }
    const std::vector<float> disordered = {0, 3, 1, 2, 0.5f, 4};
    for (float time = 0; time < 4; time += 0.25f) {
        // No index is the right one for keys out of order. What must hold is that the result is a
        // key after the first and within the list of six, so that it and the key before it can be
        // read.
        const int next = upperInnerFrame(disordered, 1, time);
        EXPECT_TRUE(next >= 1 && next <= 5) << time;
    }
    // Strided: times at every third float.
    const std::vector<float> frames = {0, 9, 9, 1, 9, 9, 1, 9, 9, 4, 9, 9};
    // The result counts keys and not floats: at 1.0 both keys at 1 are passed, which gives key 3.
    // The nines between the times would spoil the search if they were read as times.
    EXPECT_EQ(upperFrame(frames, 3, 1.0f), 3);
    EXPECT_EQ(upperFrame(frames, 3, 0.5f), 1);

    // fmod keeps the sign and leaves less than a full turn, so a single correction is enough. Both
    // 180 and -180 stay as they are: 540 becomes 180, -540 becomes -180 and 359 becomes -1.
    // Infinity gives NaN.
    auto plainWrap = [](float degrees) {
        degrees = std::fmod(degrees, 360.0f);
        if (degrees > 180.0f) degrees -= 360.0f;
        else if (degrees < -180.0f) degrees += 360.0f;
        return degrees;
    };
    for (float d : {0.0f, -0.0f, 1e-40f, 90.0f, 180.0f, -180.0f, 180.00002f, -180.00002f, 359.0f, 540.0f, -540.0f,
                    1e30f, -1e30f, std::numeric_limits<float>::infinity(), nan})
        EXPECT_TRUE(sameBits(wrapDegrees(d), plainWrap(d))) << d;
}

TEST(PoseEquivalence, FmodByIsFmodBitForBit) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min(), big = std::numeric_limits<float>::max();
    // Loop durations, and the turn of angles; and divisors no caller passes today.
    std::vector<float> durations = {1, 0.5f, 1.0f / 3, 2.6666667f, 360, 1e-7f, tiny, 1e30f, big, inf,
                                    -1, -360, -0.0f, 0, nan};
    // Eight by 2.6666667 shows why a rounded quotient is not enough: three times that float is
    // slightly more than 8, yet the quotient rounds to 3. The true remainder is nearly a whole
    // duration and not 0.
    std::vector<float> times = {0, -0.0f, tiny, -tiny, 1e-30f, 0.25f, 1, 2.6666667f, 8, 3e7f, 1.6777215e7f, 1e20f,
                                big, inf, -1, -2.5f, -360, -540.5f, -1e20f, -inf, nan};
    std::mt19937 random(11);
    std::uniform_real_distribution<float> clock(-1000, 1000), span(0.01f, 10);
    for (int i = 0; i < 40; ++i) durations.push_back(span(random));
    for (int i = 0; i < 400; ++i) times.push_back(clock(random));
    for (float d : durations) {
        for (float t : times) {
            ASSERT_TRUE(sameBits(fmodBy(t, d), std::fmod(t, d))) << t << " by " << d;
            // At and next to whole numbers of durations, where the quotient rounds.
            const float whole = std::trunc(t / d) * d;
            // Tries the multiple itself and the floats on either side of it, where an error of one
            // in the quotient changes the remainder by a whole duration.
            for (float near : {whole, std::nextafter(whole, 0.0f), std::nextafter(whole, inf)})
                ASSERT_TRUE(sameBits(fmodBy(near, d), std::fmod(near, d))) << near << " by " << d;
        }
    }
}

TEST(PoseEquivalence, FfdBlendsEveryVertexOfAnyCount) {
    // The counts lie below, on and above multiples of eight, so a blend that takes several values
    // at a time must also get the ones left over right.
    for (int count : {1, 2, 7, 8, 9, 16, 23, 64, 65}) {
        DataBuilder b;
        b.bone("root", nullptr);
        b.slot("s", "root", "m");
        auto mesh = std::make_unique<MeshAttachment>("m");
        mesh->vertices.assign(static_cast<size_t>(count), 0);
        // Keeps a plain pointer before the skin takes ownership of the mesh; it stays good for as
        // long as the builder's data lives.
        MeshAttachment* meshPtr = mesh.get();
        b.defaultSkin().addAttachment(0, "m", std::move(mesh));
        Skeleton skeleton(*b.data);
        Slot& slot = *skeleton.findSlot("s");
        std::vector<float> a, c, start;
        for (int i = 0; i < count; ++i) {
            // Factors such as 0.37 have no exact float, so a different order of operations shows
            // in the last bits.
            a.push_back(static_cast<float>(i) * 0.37f - 3);
            c.push_back(static_cast<float>(i * i) * 0.11f + 1);
            start.push_back(static_cast<float>(count - i) * 0.53f);
        }
        FfdTimeline ffd(2, count);
        ffd.slotIndex = 0;
        ffd.attachment = meshPtr;
        ffd.setFrame(0, 0, a);
        ffd.setFrame(1, 1, c);
        // The first time lies between the two keys, the second on the last key, whose vertices are
        // taken as they are, without a blend between keys.
        for (float time : {0.3f, 1.0f}) {
            const float alpha = 0.35f, percent = time;
            // Reset for each time, because apply blends from the vertices the slot holds at that
            // moment and leaves its result there.
            slot.attachmentVertices = start;
            ffd.apply(skeleton, time, alpha);
            ASSERT_EQ(slot.attachmentVertices.size(), static_cast<size_t>(count));
            for (size_t i = 0; i < start.size(); ++i) {
                // The time can serve as the fraction because the keys stand at 0 and 1 and the
                // curve is left linear. For one vertex at 0.3 the key value is -3 + 4 * 0.3 =
                // -1.8, and from 0.53 with alpha 0.35 the result is about -0.2855.
                const float key = time >= 1 ? c[i] : a[i] + (c[i] - a[i]) * percent;
                const float expected = start[i] + (key - start[i]) * alpha;
                ASSERT_TRUE(sameBits(slot.attachmentVertices[i], expected)) << count << " " << time << " " << i;
            }
        }
    }
}

TEST(PoseEquivalence, SkinnedVerticesOfOddBoneLists) {
    DataBuilder b;
    b.bone("root", nullptr, 3, 4, 30);
    b.bone("arm", "root", 10, 0, 45);
    b.slot("s", "root");
    Skeleton skeleton(*b.data);
    skeleton.x = 100;
    skeleton.y = -50;
    skeleton.updateWorldTransform();
    Slot& slot = *skeleton.findSlot("s");
    const Bone& root = *skeleton.bones()[0];
    const Bone& arm = *skeleton.bones()[1];
    // Adds one bone's share to a vertex: the point is carried by the bone's matrix and position,
    // then multiplied by the weight. The grouping of the terms matters, as another one could
    // change the last bits that are compared.
    auto weighed = [](const Bone& bone, float x, float y, float w, float& wx, float& wy) {
        wx += (x * bone.m00 + y * bone.m01 + bone.worldX) * w;
        wy += (x * bone.m10 + y * bone.m11 + bone.worldY) * w;
    };
    // The bones list holds a count for each vertex and then that many bone indexes; weights holds
    // x, y and weight for each index. In "two vertices" the first hangs on bone 0 alone, the
    // second on bones 0 and 1 with weights 0.25 and 0.75.
    struct Case {
        const char* name;
        std::vector<int> bones;
        std::vector<float> weights;
    };
    // Vertices of the given bone counts, their bones alternating, their weights varied.
    auto ofCounts = [](const char* name, std::initializer_list<int> counts) {
        Case c{name, {}, {}};
        int i = 0;
        for (int n : counts) {
            c.bones.push_back(n);
            for (int k = 0; k < n; ++k, ++i) {
                c.bones.push_back(i % 2);
                // These weights need not add up to 1, as the test is about the arithmetic and not
                // about a sensible shape. The running i varies bones and positions from vertex to
                // vertex.
                c.weights.insert(c.weights.end(), {static_cast<float>(i % 9) + 0.5f, static_cast<float>(i % 7) - 3,
                                                   1.0f / static_cast<float>(n + k)});
            }
        }
        return c;
    };
    // The end of the test picks cases 5, 0 and 1 by position, so a new case belongs after those.
    const Case cases[] = {
        {"two vertices", {1, 0, 2, 0, 1}, {1, 2, 1, 3, 4, 0.25f, 5, 6, 0.75f}},
        {"a bad bone index is skipped", {2, 0, 7, 1, -1}, {1, 2, 0.5f, 8, 8, 0.5f, 3, 4, 1}},
        {"a count running past the end", {1, 1, 5, 0}, {1, 2, 1, 3, 4, 1}},
        {"a negative count", {-2, 1, 1}, {1, 2, 1}},
        {"weights too short", {2, 0, 1}, {1, 2, 1}},
        // Vertices of one count are weighed two at a time, the odd one alone, each into
        // its own place: counts 2, 1, 0, 2, 1, 3, 2.
        {"mixed counts, paired and alone",
         {2, 0, 1, 1, 1, 0, 2, 1, 0, 1, 0, 3, 0, 1, 0, 2, 1, 1},
         {1, 2, 0.5f, 3, 4, 0.5f, 5, 6, 1, 7, 8, 0.25f, 9, 1, 0.75f, 2, 3, 1,
          4, 5, 0.125f, 6, 7, 0.375f, 8, 9, 0.5f, 1, 3, 0.5f, 5, 7, 0.5f}},
        {"more weights than the bones name", {1, 0, 1, 1}, {1, 2, 1, 3, 4, 1, 9, 9, 9}},
        // Counts up to six are weighed by steps unrolled whole, larger ones by a loop:
        // of each count a pair, and of six and seven one alone.
        ofCounts("vertices of five, six and seven bones", {5, 6, 7, 5, 6, 7, 7, 6}),
    };
    // The expected vertices, worked out weight by weight.
    auto expectedOf = [&](const Case& c, const float* ffd) {
        std::vector<float> out;
        size_t v = 0, w = 0, f = 0;
        while (v < c.bones.size()) {
            int n = c.bones[v++];
            // A negative count is treated as zero: the vertex has no bones, and reading goes on
            // directly behind the count.
            size_t end = v + static_cast<size_t>(n > 0 ? n : 0);
            float wx = 0, wy = 0;
            // Weights and offsets advance in the loop header, so a skipped bone still uses up its
            // own three weights and two offsets and the bones after it keep theirs.
            for (; v < end && v < c.bones.size(); ++v, w += 3, f += 2) {
                int index = c.bones[v];
                // In the case of the bad index, bone 7 is left out of the first vertex and -1 out
                // of the second. The second then has no share at all and ends up at the skeleton's
                // position, 100, -50.
                if (index < 0 || index > 1 || w + 2 >= c.weights.size()) continue;
                weighed(index == 0 ? root : arm, c.weights[w] + (ffd ? ffd[f] : 0.0f),
                        c.weights[w + 1] + (ffd ? ffd[f + 1] : 0.0f), c.weights[w + 2], wx, wy);
            }
            // For a count that runs past the end this puts v beyond the list, which ends the outer
            // loop after the vertex has still been written.
            v = end;
            out.push_back(wx + 100);
            out.push_back(wy - 50);
        }
        return out;
    };
    for (const Case& c : cases) {
        SkinnedMeshAttachment mesh("m");
        mesh.bones = c.bones;
        mesh.weights = c.weights;
        std::vector<float> world = {42};  // leftovers of an earlier call are replaced
        // Without slot vertices the mesh is computed undeformed; the second half of the loop
        // repeats it with offsets.
        slot.attachmentVertices.clear();
        mesh.computeWorldVertices(slot, world);
        const std::vector<float> plain = expectedOf(c, nullptr);
        ASSERT_EQ(world.size(), plain.size()) << c.name;
        for (size_t i = 0; i < plain.size(); ++i) EXPECT_TRUE(sameBits(world[i], plain[i])) << c.name << " " << i;

        slot.attachmentVertices.assign(mesh.ffdValueCount(), 0);
        // The offsets 0.5, 1, 1.5 and so on all differ, so an offset applied to the wrong bone or
        // coordinate shows. They are added to the point before the bone carries it.
        for (size_t i = 0; i < slot.attachmentVertices.size(); ++i) slot.attachmentVertices[i] = 0.5f * static_cast<float>(i + 1);
        mesh.computeWorldVertices(slot, world);
        const std::vector<float> deformed =
            expectedOf(c, slot.attachmentVertices.empty() ? nullptr : slot.attachmentVertices.data());
        ASSERT_EQ(world.size(), deformed.size()) << c.name;
        for (size_t i = 0; i < deformed.size(); ++i)
            EXPECT_TRUE(sameBits(world[i], deformed[i])) << c.name << " deformed " << i;
    }

    // A mesh weighs what its lists hold now: lists edited in place after a pose, at the
    // same sizes, or swapped for others, are weighed anew.
    SkinnedMeshAttachment mesh("m");
    slot.attachmentVertices.clear();
    std::vector<float> world;
    for (const Case& c : {cases[5], cases[0], cases[1]}) {
        // Cases 0 and 1 both have five bone entries and nine weights, so going from one to the
        // other overwrites the lists in place. Neither sizes nor addresses then reveal the change.
        if (mesh.bones.size() == c.bones.size() && mesh.weights.size() == c.weights.size()) {
            std::copy(c.bones.begin(), c.bones.end(), mesh.bones.begin());
            std::copy(c.weights.begin(), c.weights.end(), mesh.weights.begin());
        } else {
            mesh.bones = c.bones;
            mesh.weights = c.weights;
        }
        mesh.computeWorldVertices(slot, world);
        ASSERT_EQ(world, expectedOf(c, nullptr)) << c.name;
        // Moves the x of the first bone's point by one in the same storage. A result kept from the
        // call above would still show the old vertex.
        mesh.weights[0] += 1;
        Case edited = c;
        edited.weights[0] += 1;
        mesh.computeWorldVertices(slot, world);
        ASSERT_EQ(world, expectedOf(edited, nullptr)) << c.name << " edited";
    }
    // The same mesh shown by a skeleton with fewer bones than it names: those are skipped.
    DataBuilder few;
    few.bone("root", nullptr, 3, 4, 30);
    few.slot("s", "root");
    Skeleton small(*few.data);
    small.x = 100;
    small.y = -50;
    small.updateWorldTransform();
    // The small skeleton has just bone 0, while the second vertex names bone 1. That vertex gets
    // no share and stays at the skeleton's position, although the same mesh was posed with two
    // bones a moment ago.
    mesh.bones = {1, 0, 1, 1};
    mesh.weights = {1, 2, 1, 3, 4, 1};
    mesh.computeWorldVertices(*small.findSlot("s"), world);
    const Bone& smallRoot = *small.bones()[0];
    float wx = 0, wy = 0;
    weighed(smallRoot, 1, 2, 1, wx, wy);
    EXPECT_EQ(world, (std::vector<float>{wx + 100, wy - 50, 0 + 100.0f, 0 - 50.0f}));
}
