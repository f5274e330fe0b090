// What both animation nodes share: the one engine skeleton node they wrap as their only
// child, the two script handlers they own, and the operations that pass straight through
// to the child. Main thread only.
#pragma once

#include <string>

#include "engine/scene/Node.h"
#include "engine/scene/SkeletonAnimation.h"
#include "engine/script/ScriptHandler.h"
#include "skeleton/Event.h"

namespace engine {
class GLProgramState;
}

class AnimationNodeBase : public engine::Node {
public:
    void setCompleteListener(engine::ScriptHandler handler);
    void setEventListener(engine::ScriptHandler handler);
    // A scale that is not finite is refused (logged, the scale kept).
    void setTimeScale(float scale);
    // Dresses the skeleton in the skin `name`; slots the skin leaves empty keep the default
    // skin's attachments. An unknown name is refused (logged), the skin kept; false then.
    bool setSkin(const std::string& name);
    void SetGlobalZOrder(int z);
    void SetGLProgramState(const std::string& name);
    void SetGLProgramStateWithFloat(const std::string& name, const std::string& uniform, float value);
    // Skeleton-space position of the bone, truncated toward zero and held within the int
    // range; 0 for an unknown bone.
    int GetBoneWorldPosX(const char* bone);
    int GetBoneWorldPosY(const char* bone);

    // The shared program state of the shader program `name` ("res/shaders/<name>.vsh" and
    // ".fsh"), made and cached under `name` on first use; null (logged by the engine) when
    // the shader files cannot be read.
    static engine::GLProgramState* programStateForShader(const std::string& name);

protected:
    AnimationNodeBase() = default;
    ~AnimationNodeBase() override;

    // Makes this node's onCompleteEvent and onEventEvent the child's listeners.
    void listenToSkeleton();
    // Calls the event handler, if any, with the track index and the event's payload.
    void sendSkeletonEvent(int trackIndex, const skeleton::Event& event);
    // Detaches the child's listeners, which point at this node (the child may outlive it).
    void stopListening();
    // Detaches and removes the child. A node that holds a cache entry does this before
    // giving the entry back, since the entry owns the skeleton data the child poses.
    void removeSkeletonNode();

    virtual void onCompleteEvent(int trackIndex, int loopCount) = 0;
    virtual void onEventEvent(int trackIndex, const skeleton::Event& event) = 0;

    engine::SkeletonAnimation* skeletonNode = nullptr;  // the only child (retained as a child)
    // The node's own handlers: one replaced or left at the end is dropped with it.
    engine::ScriptHandler completeListener;
    engine::ScriptHandler eventListener;
};
