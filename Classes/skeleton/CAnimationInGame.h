// The animation node of battle fighters: wraps one BattleSkeAni and advances it from its
// own per-frame update, or only when the battle logic calls update() (nodes made with
// createUnAutoUpdate). Plays on a chosen track, ignores a request for what already plays,
// keeps hidden slots hidden, reports the bounding box and the cube point, and forwards
// completions and skeleton events to script handlers (which it owns). Holds one counted
// reference on its skeleton cache entry for its whole life, beside the cache's own, so
// that the entry may leave the cache while the node still shows it. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/renderer/Rect.h"
#include "skeleton/AnimationNodeBase.h"
#include "skeleton/BattleSkeAni.h"

class SkeData;

class CAnimationInGame : public AnimationNodeBase {
public:
    // Advances every frame while in the scene; `n` has no effect. Null when the skeleton
    // cannot be loaded.
    static CAnimationInGame* create(const std::string& name, int n);
    // Advances only through update(dt); `n` has no effect.
    static CAnimationInGame* createUnAutoUpdate(const std::string& name, int n);
    ~CAnimationInGame() override;

    // "inlization" is spelled so: scripts call it by this name.
    bool inlization(const std::string& name, bool unAutoUpdate, int n);

    void onEnter() override;
    void onExit() override;
    // Advances the skeleton node by dt, then hides the hidden slots again. A dt that is not
    // finite is refused (logged, nothing advanced).
    void update(float dt) override;
    // The skeleton node's bounding box.
    virtual engine::Rect getBoundingBox() const;

    // True without change when track 0 already plays `name` with the same loop flag;
    // otherwise restarts from the setup pose on `trackIndex`. False for an unknown name.
    bool playAnimation(const std::string& name, bool loop, int trackIndex);
    // Stores `handler` as the completion handler, then plays `name` once on track 0.
    bool playAnimation(const std::string& name, engine::ScriptHandler handler);

    int GetCubePointX();
    int GetCubePointY();
    // Shows or hides one slot; a hidden one stays hidden through animations until shown
    // with visible exactly 1.
    void SetSlotVisible(const char* name, int visible);
    // Shows or hides every slot with the prefix once (an animation may change them again).
    void SetVagueSlotVisible(const char* prefix, int visible);
    bool isAnimationExist(const std::string& name);

    void onCompleteEvent(int trackIndex, int loopCount) override;
    void onEventEvent(int trackIndex, const skeleton::Event& event) override;

    BattleSkeAni* getSkeletonNode() const { return static_cast<BattleSkeAni*>(skeletonNode); }
    const std::vector<std::string>& getHiddenSlots() const { return hiddenSlots; }
    const std::string& getLastAnimationName() const { return lastAnimationName; }
    bool isUnAutoUpdate() const { return unAutoUpdate; }

private:
    CAnimationInGame() = default;

    std::string skeletonName;
    SkeData* skeData = nullptr;  // one counted reference, given back by the destructor
    bool unAutoUpdate = false;
    std::string lastAnimationName;
    std::vector<std::string> hiddenSlots;
};
