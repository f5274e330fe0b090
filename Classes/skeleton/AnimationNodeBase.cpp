// What both animation nodes share. Main thread only.
#include "skeleton/AnimationNodeBase.h"

#include <cmath>

#include "app/GameLog.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramState.h"
#include "skeleton/SkeletonEventPayload.h"
#include "skeleton/SkeletonMath.h"

namespace {
const char* const kShaderDir = "res/shaders/";
}  // namespace

// By now a derived destructor such as CAnimation's may already have removed the child and left the
// pointer null, and then this call does nothing. Otherwise it clears callbacks that hold a raw
// pointer to this node.
AnimationNodeBase::~AnimationNodeBase() {
    stopListening();
}

// Needs a child, as the pointer is not checked. The lambdas go through the virtual handlers, so
// the derived class decides what a completion or an event does.
void AnimationNodeBase::listenToSkeleton() {
    skeletonNode->setCompleteListener([this](int track, int loopCount) { onCompleteEvent(track, loopCount); });
    skeletonNode->setEventListener([this](int track, const skeleton::Event& event) { onEventEvent(track, event); });
}

void AnimationNodeBase::stopListening() {
    if (!skeletonNode) return;
    skeletonNode->setCompleteListener(nullptr);
    skeletonNode->setEventListener(nullptr);
}

void AnimationNodeBase::removeSkeletonNode() {
    if (!skeletonNode) return;
    // This must come before removeChild, which may drop the last reference to the child. Nulling
    // the pointer afterwards lets a later stopListening, from the destructor for one, return
    // early.
    stopListening();
    removeChild(skeletonNode, true);
    skeletonNode = nullptr;
}

void AnimationNodeBase::sendSkeletonEvent(int trackIndex, const skeleton::Event& event) {
    if (!eventListener) return;
    // The handler may drop the last reference to this node, whose child the running update
    // reads: keep it until the frame ends.
    retain();
    autorelease();
    eventListener.call({trackIndex, engine::ScriptValue(skeletonEventPayload(event))});
}

void AnimationNodeBase::setCompleteListener(engine::ScriptHandler handler) { completeListener = std::move(handler); }

void AnimationNodeBase::setEventListener(engine::ScriptHandler handler) { eventListener = std::move(handler); }

// Zero and negative scales are finite, so they reach the child unchanged.
void AnimationNodeBase::setTimeScale(float scale) {
    // An endless or NaN scale would stop the clock making sense for good.
    if (!std::isfinite(scale)) {
        __log("setTimeScale: the time scale %f is not finite, kept %f", scale, skeletonNode->getTimeScale());
        return;
    }
    skeletonNode->setTimeScale(scale);
}

bool AnimationNodeBase::setSkin(const std::string& name) {
    if (!skeletonNode->getSkeleton()->setSkin(name)) {
        __log("setSkin: the skeleton has no skin '%s', kept", name.c_str());
        return false;
    }
    return true;
}

// The order goes to the child, not to this node. A float holds integers exactly only up to
// 16777216, so 16777217 would arrive as 16777216.
void AnimationNodeBase::SetGlobalZOrder(int z) { skeletonNode->setGlobalZOrder(static_cast<float>(z)); }

engine::GLProgramState* AnimationNodeBase::programStateForShader(const std::string& name) {
    engine::GLProgramCache* cache = engine::GLProgramCache::getInstance();
    engine::GLProgram* program = cache->getGLProgram(name);
    if (!program) {
        program = engine::GLProgram::createWithFilenames(kShaderDir + name + ".vsh", kShaderDir + name + ".fsh");
        // Nothing is cached for unreadable shaders, so a later call tries the files again.
        if (!program) return nullptr;
        cache->addGLProgram(program, name);
    }
    return engine::GLProgramState::getOrCreateWithGLProgram(program);
}

void AnimationNodeBase::SetGLProgramState(const std::string& name) {
    // When the shaders cannot be loaded, the child keeps the program state it has.
    if (engine::GLProgramState* state = programStateForShader(name)) skeletonNode->setGLProgramState(state);
}

void AnimationNodeBase::SetGLProgramStateWithFloat(const std::string& name, const std::string& uniform, float value) {
    engine::GLProgramState* state = programStateForShader(name);
    if (!state) return;
    // The state is shared by shader name, so the value reaches every node using it: after one node
    // sets 0.2 and another 0.8, both draw with 0.8.
    state->setUniformFloat(uniform, value);
    skeletonNode->setGLProgramState(state);
}

int AnimationNodeBase::GetBoneWorldPosX(const char* bone) {
    skeleton::Bone* b = bone ? skeletonNode->findBone(bone) : nullptr;
    // Truncation makes 12.9 into 12 and -12.9 into -12. A result of 0 may thus mean a null name,
    // an unknown bone or a position between -1 and 1.
    return b ? skeleton::truncateToInt(b->worldX) : 0;
}

int AnimationNodeBase::GetBoneWorldPosY(const char* bone) {
    skeleton::Bone* b = bone ? skeletonNode->findBone(bone) : nullptr;
    return b ? skeleton::truncateToInt(b->worldY) : 0;
}
