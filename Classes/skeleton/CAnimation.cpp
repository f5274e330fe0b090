// The animation node of scenes outside battle. Main thread only; the listeners run inside
// the skeleton node's update.
#include "skeleton/CAnimation.h"

#include <cmath>
#include <cstring>

#include "SkeletonCache.h"
#include "app/GameLog.h"
#include "audio/Audio.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/script/LuaEngine.h"
#include "skeleton/SkeletonEventPayload.h"

namespace {
const char* const kMusicPrefix = "Music";
const char* const kMonsterSounds = "sound/monsters";
const char* const kShaderDir = "res/shaders/";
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
    if (skeletonNode) {
        skeletonNode->setCompleteListener(nullptr);
        skeletonNode->setEventListener(nullptr);
        removeChild(skeletonNode, true);
        skeletonNode = nullptr;
    }
    replaceHandler(completeListener, -1);
    replaceHandler(eventListener, -1);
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
    replaceHandler(completeListener, -1);
    return start(name, loop);
}

bool CAnimation::playAnimation(const std::string& name, int handler) {
    replaceHandler(completeListener, handler);
    return start(name, false);
}

bool CAnimation::start(const std::string& name, bool loop) {
    skeletonNode->clearTracks();
    skeletonNode->setToSetupPose();
    if (!skeletonNode->setAnimation(0, name, loop)) return false;
    skeletonNode->setCompleteListener([this](int trackIndex, int loopCount) { onCompleteEvent(trackIndex, loopCount); });
    skeletonNode->setEventListener(
        [this](int trackIndex, const skeleton::Event& event) { onEventEvent(trackIndex, event); });
    return true;
}

// Handlers given to this node are its own (a new one is made at every script call): the
// one replaced is dropped from the script engine, so repeated plays do not pile them up.
void CAnimation::replaceHandler(int& slot, int handler) {
    if (slot > 0 && slot != handler) engine::LuaEngine::getInstance()->removeScriptHandler(slot);
    slot = handler;
}

void CAnimation::setCompleteListener(int handler) { replaceHandler(completeListener, handler); }

void CAnimation::setEventListener(int handler) { replaceHandler(eventListener, handler); }

void CAnimation::setTimeScale(float scale) { skeletonNode->setTimeScale(scale); }

void CAnimation::SetGlobalZOrder(int z) { skeletonNode->setGlobalZOrder(static_cast<float>(z)); }

engine::GLProgramState* CAnimation::programStateForShader(const std::string& name) {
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

void CAnimation::SetGLProgramState(const std::string& name) {
    if (engine::GLProgramState* state = programStateForShader(name)) skeletonNode->setGLProgramState(state);
}

void CAnimation::SetGLProgramStateWithFloat(const std::string& name, const std::string& uniform, float value) {
    engine::GLProgramState* state = programStateForShader(name);
    if (!state) return;
    state->setUniformFloat(uniform, value);
    skeletonNode->setGLProgramState(state);
}

int CAnimation::GetBoneWorldPosX(const char* bone) {
    skeleton::Bone* b = bone ? skeletonNode->findBone(bone) : nullptr;
    return b ? static_cast<int>(b->worldX) : 0;
}

int CAnimation::GetBoneWorldPosY(const char* bone) {
    skeleton::Bone* b = bone ? skeletonNode->findBone(bone) : nullptr;
    return b ? static_cast<int>(b->worldY) : 0;
}

void CAnimation::onCompleteEvent(int trackIndex, int loopCount) {
    if (completeListener <= 0) return;
    // The handler may drop the last reference to this node, whose cache entry holds the
    // skeleton data the running update reads: keep it until the frame ends.
    retain();
    autorelease();
    engine::LuaStack* stack = engine::LuaEngine::getInstance()->getLuaStack();
    stack->clean();
    stack->pushInt(trackIndex);
    stack->pushInt(loopCount);
    stack->executeFunctionByHandler(completeListener, 2);
}

void CAnimation::onEventEvent(int trackIndex, const skeleton::Event& event) {
    if (std::strncmp(event.data.name.c_str(), kMusicPrefix, std::strlen(kMusicPrefix)) == 0) {
        std::string path = std::string(kMonsterSounds) + "/" + event.stringValue;
        Audio::getInstance()->playEffect(path.c_str(), true);
    }
    if (eventListener <= 0) return;
    retain();
    autorelease();
    engine::LuaStack* stack = engine::LuaEngine::getInstance()->getLuaStack();
    stack->clean();
    stack->pushInt(trackIndex);
    stack->pushScriptValueMap(skeletonEventPayload(event));
    stack->executeFunctionByHandler(eventListener, 2);
}
