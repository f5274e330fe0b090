// The animation node of battle fighters. Main thread only; the listeners run inside
// update().
#include "skeleton/CAnimationInGame.h"

#include <algorithm>
#include <cmath>

#include "SkeletonCache.h"
#include "app/GameLog.h"
#include "skeleton/SkeletonMath.h"

namespace {
// Runs one fighter's skeleton. inlization takes a reference on the cache entry and builds the
// child over the entry's data, playAnimation starts an animation and installs the listeners, and
// update advances the child and then hides the listed slots again. Completions and skeleton events
// therefore reach the script handlers in the middle of update, before the slots are hidden. The
// child must be gone before the entry's reference is given back.
const float kMixDuration = 0.2f;
}  // namespace

CAnimationInGame* CAnimationInGame::create(const std::string& name, int n) {
    CAnimationInGame* node = new CAnimationInGame();
    if (!node->inlization(name, false, n)) {
        // inlization may fail after taking the cache reference; releasing the node runs the
        // destructor, which gives it back.
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

CAnimationInGame* CAnimationInGame::createUnAutoUpdate(const std::string& name, int n) {
    CAnimationInGame* node = new CAnimationInGame();
    if (!node->inlization(name, true, n)) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

CAnimationInGame::~CAnimationInGame() {
    // The child goes first: giving the reference back may destroy the skeleton data it poses.
    removeSkeletonNode();
    // skeData stays null when no entry was found, so a reference that was not taken is not given
    // back.
    if (skeData) SkeletonCache::getInstance()->removeSkeDataPtr(skeletonName);
}

bool CAnimationInGame::inlization(const std::string& name, bool unAuto, int n) {
    if (!Node::init()) return false;
    skeletonName = name;
    unAutoUpdate = unAuto;
    SkeData* entry = SkeletonCache::getInstance()->getCacheSkeData(name);
    if (!entry) return false;
    // Retaining and setting skeData belong together, since the destructor reads skeData to decide
    // whether a reference is owed.
    entry->retain();
    skeData = entry;
    skeletonNode = BattleSkeAni::createWithData(entry->skeletonData.get());
    if (!skeletonNode) return false;
    addChild(skeletonNode);
    return true;
}

void CAnimationInGame::onEnter() {
    Node::onEnter();
    // onExit cancels the update, so the choice is made again at each entry into the scene.
    if (unAutoUpdate)
        unscheduleUpdate();
    else
        scheduleUpdate();
}

void CAnimationInGame::onExit() {
    Node::onExit();
    unscheduleUpdate();
}

void CAnimationInGame::update(float dt) {
    // A NaN added to a track's time would stay there, and no later step could bring the time back.
    if (!std::isfinite(dt)) {
        __log("update: the time step %f is not finite, nothing advanced", dt);
        return;
    }
    // A handler called from the skeleton's update may drop the last reference to this
    // node: keep it (and so its child) until the frame ends.
    retain();
    autorelease();
    Node::update(dt);
    skeletonNode->update(dt);
    // Comes after the child's update, because an animation that keys a slot's colour writes its
    // alpha again. Names without a matching slot are skipped.
    for (const std::string& name : hiddenSlots)
        if (skeleton::Slot* slot = skeletonNode->findSlot(name)) slot->a = 0.0f;
}

engine::Rect CAnimationInGame::getBoundingBox() const { return skeletonNode->getBoundingBox(); }

bool CAnimationInGame::playAnimation(const std::string& name, bool loop, int trackIndex) {
    const skeleton::TrackEntry* current = skeletonNode->getCurrent(0);
    // Returning before clearTracks lets a caller repeat the same request every frame without
    // restarting the animation. A different loop flag alone is enough to restart it. Only track 0
    // is looked at, whatever trackIndex says.
    if (current && current->animation().name() == name && current->loop == loop) return true;
    skeletonNode->clearTracks();
    skeletonNode->setToSetupPose();
    if (!lastAnimationName.empty() && lastAnimationName != name)
        skeletonNode->setMix(lastAnimationName, name, kMixDuration);
    lastAnimationName = name;
    if (!skeletonNode->setAnimation(trackIndex, name, loop)) return false;
    listenToSkeleton();
    return true;
}

bool CAnimationInGame::playAnimation(const std::string& name, engine::ScriptHandler handler) {
    // Stored first, so the new handler replaces the old one even when the call below finds the
    // animation already playing and returns early.
    completeListener = std::move(handler);
    return playAnimation(name, false, 0);
}

int CAnimationInGame::GetCubePointX() {
    float x = 0.0f, y = 0.0f;
    getSkeletonNode()->getCubePoint(&x, &y);
    // The point is worked out afresh at each call, and a coordinate of -3.7 becomes -3.
    return skeleton::truncateToInt(x);
}

int CAnimationInGame::GetCubePointY() {
    float x = 0.0f, y = 0.0f;
    getSkeletonNode()->getCubePoint(&x, &y);
    return skeleton::truncateToInt(y);
}

void CAnimationInGame::SetSlotVisible(const char* name, int visible) {
    if (!name) return;
    if (skeleton::Slot* slot = skeletonNode->findSlot(name)) slot->a = visible ? 1.0f : 0.0f;
    // Each name is listed at most once. Only 0 adds a name and only 1 removes it: a value of 2
    // sets the alpha to 1 now, but a name already listed stays and is hidden again by the next
    // update.
    auto it = std::find(hiddenSlots.begin(), hiddenSlots.end(), name);
    if (it == hiddenSlots.end() && visible == 0)
        hiddenSlots.push_back(name);
    else if (it != hiddenSlots.end() && visible == 1)
        hiddenSlots.erase(it);
}

void CAnimationInGame::SetVagueSlotVisible(const char* prefix, int visible) {
    getSkeletonNode()->setVagueSlotVisible(prefix, visible);
}

bool CAnimationInGame::isAnimationExist(const std::string& name) { return getSkeletonNode()->isAnimationExist(name); }

void CAnimationInGame::onCompleteEvent(int trackIndex, int loopCount) {
    if (!completeListener) return;
    // The third value is the name of the latest animation requested, not one looked up by track.
    completeListener.call({trackIndex, loopCount, lastAnimationName});
}

void CAnimationInGame::onEventEvent(int trackIndex, const skeleton::Event& event) {
    sendSkeletonEvent(trackIndex, event);
}
