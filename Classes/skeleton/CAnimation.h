// The animation node of scenes outside battle: wraps one engine skeleton animation node,
// plays one animation at a time on track 0, forwards completions and skeleton events to
// script handlers and plays the sound of "Music" events. Holds one counted reference on
// its skeleton cache entry for its whole life, and owns the script handlers it stores.
// Main thread only.
#pragma once

#include <string>

#include "engine/scene/Node.h"
#include "engine/scene/SkeletonAnimation.h"
#include "skeleton/Event.h"

class SkeData;

namespace engine {
class GLProgramState;
}  // namespace engine

class CAnimation : public engine::Node {
public:
    // Autoreleased, or null when the skeleton cannot be loaded.
    static CAnimation* create(const std::string& name, const std::string& animationName, bool loop);
    ~CAnimation() override;

    bool inlization(const std::string& name, const std::string& animationName, bool loop);

    // Both start from the setup pose with every track cleared; false when the skeleton has
    // no such animation (it then shows the setup pose and plays nothing). The boolean form
    // clears the completion handler; the handler form plays once and calls `handler` at
    // the end.
    bool playAnimation(const std::string& name, bool loop);
    bool playAnimation(const std::string& name, int handler);

    void setCompleteListener(int handler);
    void setEventListener(int handler);
    void setTimeScale(float scale);
    void SetGlobalZOrder(int z);
    void SetGLProgramState(const std::string& name);
    void SetGLProgramStateWithFloat(const std::string& name, const std::string& uniform, float value);
    // Skeleton-space position of the bone, truncated toward zero; 0 for an unknown bone.
    int GetBoneWorldPosX(const char* bone);
    int GetBoneWorldPosY(const char* bone);

    void onCompleteEvent(int trackIndex, int loopCount);
    void onEventEvent(int trackIndex, const skeleton::Event& event);

    engine::SkeletonAnimation* getSkeletonNode() const { return skeletonNode; }
    int getCompleteListener() const { return completeListener; }
    int getEventListener() const { return eventListener; }

    // The shared program state of the shader program `name` ("res/shaders/<name>.vsh" and
    // ".fsh"), made and cached under `name` on first use; null (logged by the engine) when
    // the shader files cannot be read.
    static engine::GLProgramState* programStateForShader(const std::string& name);

private:
    CAnimation() = default;
    bool start(const std::string& name, bool loop);
    void replaceHandler(int& slot, int handler);

    std::string skeletonName;
    SkeData* skeData = nullptr;
    int completeListener = -1;
    int eventListener = -1;
    engine::SkeletonAnimation* skeletonNode = nullptr;  // the only child (retained as a child)
};

