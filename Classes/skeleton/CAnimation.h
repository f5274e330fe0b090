// The animation node of scenes outside battle: wraps one engine skeleton animation node,
// plays one animation at a time on track 0, forwards completions and skeleton events to
// script handlers and plays the sound of "Music" events. Holds one counted reference on
// its skeleton cache entry for its whole life, and owns the script handlers it stores.
// Main thread only.
#pragma once

#include <string>

#include "skeleton/AnimationNodeBase.h"

class SkeData;

class CAnimation : public AnimationNodeBase {
public:
    // Autoreleased, or null when the skeleton cannot be loaded.
    static CAnimation* create(const std::string& name, const std::string& animationName, bool loop);
    ~CAnimation() override;

    // "inlization" is spelled so: scripts call it by this name.
    bool inlization(const std::string& name, const std::string& animationName, bool loop);

    // Both start from the setup pose with every track cleared; false when the skeleton has
    // no such animation (it then shows the setup pose and plays nothing). The boolean form
    // clears the completion handler; the handler form plays once and calls `handler` at
    // the end.
    bool playAnimation(const std::string& name, bool loop);
    bool playAnimation(const std::string& name, engine::ScriptHandler handler);

    void onCompleteEvent(int trackIndex, int loopCount) override;
    void onEventEvent(int trackIndex, const skeleton::Event& event) override;

    engine::SkeletonAnimation* getSkeletonNode() const { return skeletonNode; }

private:
    CAnimation() = default;
    bool start(const std::string& name, bool loop);

    std::string skeletonName;
    SkeData* skeData = nullptr;
};

