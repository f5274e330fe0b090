// The skeleton node of battle fighters. Main thread only.
#include "skeleton/BattleSkeAni.h"

#include <cmath>
#include <cstring>

#include "skeleton/TranslateTimeline.h"

namespace {
// Adapts the engine's skeleton animation for fighters, leaving the moment of each advance to the
// caller. The cube point is worked out from setup data and key frames: getCubePoint takes the
// current time of track 0, nearestTranslate picks one key for each of the two bones, and the sum
// is scaled by the root's setup scale. Keys are not interpolated, so the point steps from one key
// to the next.
const char* const kRootBone = "root";
const char* const kCubeBone = "cubePoint";
// The distance a key frame must beat to be kept; larger than any animation's length.
const float kNoFrameDistance = 1000.0f;

// The translate of `boneIndex` in the key frame nearest to `time`, over every translate
// timeline of that bone; (0, 0) when none is nearer than kNoFrameDistance. Ties keep the
// earlier frame.
void nearestTranslate(const skeleton::Animation& animation, int boneIndex, float time, float& dx, float& dy) {
    // Set before any return, because getCubePoint passes in uninitialised floats.
    dx = dy = 0.0f;
    if (boneIndex < 0) return;
    float best = kNoFrameDistance;
    for (const auto& timeline : animation.timelines()) {
        if (timeline->type() != skeleton::TimelineType::Translate) continue;
        // The type test above is what makes this downcast valid.
        const auto& translate = static_cast<const skeleton::TranslateTimeline&>(*timeline);
        if (translate.boneIndex != boneIndex) continue;
        for (int i = 0; i < translate.frameCount(); ++i) {
            // With keys at 0.0, 0.5 and 1.0 and a time of 0.7 the distances are 0.7, 0.2 and 0.3,
            // so the key at 0.5 wins. `best` carries over from one timeline of the bone to the
            // next.
            float distance = std::fabs(time - translate.frameTime(i));
            if (distance < best) {
                best = distance;
                dx = translate.frameX(i);
                dy = translate.frameY(i);
            }
        }
    }
}
}  // namespace

BattleSkeAni* BattleSkeAni::createWithData(skeleton::SkeletonData* data) {
    if (!data) return nullptr;
    BattleSkeAni* node = new BattleSkeAni(*data);
    if (!node->init()) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

BattleSkeAni::~BattleSkeAni() = default;

void BattleSkeAni::onEnter() {
    SkeletonAnimation::onEnter();
    // Has to follow the base call, so that an update scheduled there is cancelled too.
    unscheduleUpdate();
}

void BattleSkeAni::onExit() {
    SkeletonAnimation::onExit();
    unscheduleUpdate();
}

void BattleSkeAni::update(float dt) { SkeletonAnimation::update(dt); }

bool BattleSkeAni::isAnimationExist(const std::string& name) {
    return getSkeletonData().findAnimation(name) != nullptr;
}

void BattleSkeAni::setVagueSlotVisible(const char* prefix, int visible) {
    if (!prefix) return;
    const size_t length = std::strlen(prefix);
    // Compares at most the first `length` characters: "arm" matches "arm_l" but not "ar", and an
    // empty prefix matches every slot.
    for (const auto& slot : getSkeleton()->slots())
        if (slot->data().name.compare(0, length, prefix) == 0) slot->a = visible ? 1.0f : 0.0f;
}

void BattleSkeAni::getCubePoint(float* x, float* y) {
    float cx = 0.0f, cy = 0.0f;
    const skeleton::SkeletonData& data = getSkeletonData();
    const int rootIndex = data.findBoneIndex(kRootBone);
    if (rootIndex >= 0) {
        const skeleton::BoneData& root = *data.bones[static_cast<size_t>(rootIndex)];
        const int cubeIndex = data.findBoneIndex(kCubeBone);
        const skeleton::BoneData* cube = cubeIndex >= 0 ? data.bones[static_cast<size_t>(cubeIndex)].get() : nullptr;
        if (const skeleton::TrackEntry* entry = getCurrent(0)) {
            float rootDX, rootDY, cubeDX, cubeDY;
            nearestTranslate(entry->animation(), rootIndex, entry->time, rootDX, rootDY);
            // Without a cube bone the index is -1, which leaves both offsets at 0, so the sum
            // below holds the root's share alone.
            nearestTranslate(entry->animation(), cubeIndex, entry->time, cubeDX, cubeDY);
            float cubeX = cube ? cube->x : 0.0f, cubeY = cube ? cube->y : 0.0f;
            // With root.x 10, cubeX 20, rootDX 3, cubeDX -1 and a scaleX of 2, cx is (10 + 20 + 3
            // - 1) * 2 = 64.
            cx = (root.x + cubeX + rootDX + cubeDX) * root.scaleX;
            cy = (root.y + cubeY + rootDY + cubeDY) * root.scaleY;
        } else {
            // With nothing on track 0 only the root's setup position counts; the root of the
            // example above gives 10 * 2 = 20.
            cx = root.x * root.scaleX;
            cy = root.y * root.scaleY;
        }
    }
    // Either pointer may be null when the caller wants just one coordinate.
    if (x) *x = cx;
    if (y) *y = cy;
}
