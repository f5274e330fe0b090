// The skeleton animation node. Main thread only.
#include "engine/scene/SkeletonAnimation.h"

#include <algorithm>
#include <cmath>

#include "engine/renderer/GLProgramState.h"

namespace engine {

SkeletonAnimation* SkeletonAnimation::createWithData(skeleton::SkeletonData* data) {
    if (!data) return nullptr;
    SkeletonAnimation* node = new SkeletonAnimation(*data);
    if (!node->init()) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

SkeletonAnimation::SkeletonAnimation(skeleton::SkeletonData& data)
    : _data(data),
      _skeleton(std::make_unique<skeleton::Skeleton>(data)),
      _state(std::make_unique<skeleton::AnimationState>(data)) {}

SkeletonAnimation::~SkeletonAnimation() {
    // Listeners may capture the owner of this node; none may run once it is going.
    _state->setStartListener(nullptr);
    _state->setEndListener(nullptr);
    _state->setCompleteListener(nullptr);
    _state->setEventListener(nullptr);
    if (_programState) _programState->release();
}

bool SkeletonAnimation::init() {
    if (!Node::init()) return false;
    _skeleton->setToSetupPose();
    _skeleton->updateWorldTransform();
    return true;
}

void SkeletonAnimation::onEnter() {
    Node::onEnter();
    scheduleUpdate();
}

void SkeletonAnimation::onExit() {
    Node::onExit();  // pauses this node's update with the rest of its scheduled work
}

void SkeletonAnimation::update(float dt) {
    // A listener may drop the last reference to this node (or to its owner, which holds
    // the skeleton data): keep it alive until the frame ends.
    retain();
    autorelease();
    float delta = dt * _timeScale;
    _skeleton->update(delta);
    _state->update(delta);
    _state->apply(*_skeleton);
    _skeleton->updateWorldTransform();
}

skeleton::TrackEntry* SkeletonAnimation::setAnimation(int trackIndex, const std::string& name, bool loop) {
    return _state->setAnimation(trackIndex, name, loop);
}

skeleton::TrackEntry* SkeletonAnimation::addAnimation(int trackIndex, const std::string& name, bool loop,
                                                      float delay) {
    return _state->addAnimation(trackIndex, name, loop, delay);
}

skeleton::TrackEntry* SkeletonAnimation::getCurrent(int trackIndex) const { return _state->getCurrent(trackIndex); }

void SkeletonAnimation::clearTracks() { _state->clearTracks(); }

void SkeletonAnimation::clearTrack(int trackIndex) { _state->clearTrack(trackIndex); }

bool SkeletonAnimation::setMix(const std::string& fromAnimation, const std::string& toAnimation, float duration) {
    return _state->data().setMix(fromAnimation, toAnimation, duration);
}

void SkeletonAnimation::setToSetupPose() { _skeleton->setToSetupPose(); }

void SkeletonAnimation::setBonesToSetupPose() { _skeleton->setBonesToSetupPose(); }

void SkeletonAnimation::setSlotsToSetupPose() { _skeleton->setSlotsToSetupPose(); }

void SkeletonAnimation::updateWorldTransform() { _skeleton->updateWorldTransform(); }

skeleton::Bone* SkeletonAnimation::findBone(const std::string& name) const { return _skeleton->findBone(name); }

skeleton::Slot* SkeletonAnimation::findSlot(const std::string& name) const { return _skeleton->findSlot(name); }

void SkeletonAnimation::setStartListener(skeleton::AnimationState::StartListener listener) {
    _state->setStartListener(std::move(listener));
}

void SkeletonAnimation::setEndListener(skeleton::AnimationState::EndListener listener) {
    _state->setEndListener(std::move(listener));
}

void SkeletonAnimation::setCompleteListener(skeleton::AnimationState::CompleteListener listener) {
    _state->setCompleteListener(std::move(listener));
}

void SkeletonAnimation::setEventListener(skeleton::AnimationState::EventListener listener) {
    _state->setEventListener(std::move(listener));
}

Rect SkeletonAnimation::getBoundingBox() const {
    skeleton::Bounds bounds = _skeleton->getBounds();
    if (bounds.empty) return Rect(getPositionX(), getPositionY(), 0.0f, 0.0f);
    // A negative scale mirrors: the box is taken round the scaled corners either way.
    float x1 = bounds.minX * getScaleX(), x2 = bounds.maxX * getScaleX();
    float y1 = bounds.minY * getScaleY(), y2 = bounds.maxY * getScaleY();
    return Rect(getPositionX() + std::min(x1, x2), getPositionY() + std::min(y1, y2), std::abs(x2 - x1),
                std::abs(y2 - y1));
}

void SkeletonAnimation::setGLProgramState(GLProgramState* state) {
    if (state == _programState) return;
    if (state) state->retain();
    if (_programState) _programState->release();
    _programState = state;
}

}  // namespace engine
