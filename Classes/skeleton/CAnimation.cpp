// The animation node of scenes outside battle. Main thread only; the listeners run inside
// the skeleton node's update.
#include "skeleton/CAnimation.h"

#include <cmath>
#include <cstring>

#include "SkeletonCache.h"
#include "app/GameLog.h"
#include "audio/Audio.h"

namespace {
const char* const kMusicPrefix = "Music";
const char* const kMonsterSounds = "sound/monsters";
}  // namespace

CAnimation* CAnimation::create(const std::string& name, const std::string& animationName, bool loop) {
    CAnimation* node = new CAnimation();
    if (!node->inlization(name, animationName, loop)) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

CAnimation::~CAnimation() {
    // The child goes first: giving the reference back may destroy the skeleton data it
    // poses. Its listeners point here, so they go too, in case another holder keeps it.
    removeSkeletonNode();
    if (skeData) SkeletonCache::getInstance()->removeSkeDataPtr(skeletonName);
}

bool CAnimation::inlization(const std::string& name, const std::string& animationName, bool loop) {
    if (!Node::init()) return false;
    skeData = SkeletonCache::getInstance()->getSkeDataPtr(name);
    if (!skeData) {
        __log("pSkeletonData null!");
        return false;
    }
    skeletonName = name;
    skeletonNode = engine::SkeletonAnimation::createWithData(skeData->skeletonData.get());
    if (!skeletonNode) return false;  // the destructor gives the reference back
    addChild(skeletonNode);
    if (!animationName.empty()) playAnimation(animationName, loop);
    skeletonNode->updateWorldTransform();
    return true;
}

bool CAnimation::playAnimation(const std::string& name, bool loop) {
    completeListener.reset();
    return start(name, loop);
}

bool CAnimation::playAnimation(const std::string& name, engine::ScriptHandler handler) {
    completeListener = std::move(handler);
    return start(name, false);
}

bool CAnimation::start(const std::string& name, bool loop) {
    skeletonNode->clearTracks();
    skeletonNode->setToSetupPose();
    if (!skeletonNode->setAnimation(0, name, loop)) return false;
    listenToSkeleton();
    return true;
}

void CAnimation::onCompleteEvent(int trackIndex, int loopCount) {
    if (!completeListener) return;
    // The handler may drop the last reference to this node, whose cache entry holds the
    // skeleton data the running update reads: keep it until the frame ends.
    retain();
    autorelease();
    completeListener.call({trackIndex, loopCount});
}

void CAnimation::onEventEvent(int trackIndex, const skeleton::Event& event) {
    if (std::strncmp(event.data.name.c_str(), kMusicPrefix, std::strlen(kMusicPrefix)) == 0) {
        std::string path = std::string(kMonsterSounds) + "/" + event.stringValue;
        Audio::getInstance()->playEffect(path.c_str(), true);
    }
    sendSkeletonEvent(trackIndex, event);
}
