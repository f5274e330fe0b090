// The skeleton node of battle fighters: the engine's skeleton animation node that never
// advances by itself (its owner, CAnimationInGame, drives it), with slot hiding by name
// prefix and the cube point of the skeleton. Borrows its skeleton data. Main thread only.
#pragma once

#include <string>

#include "engine/scene/SkeletonAnimation.h"

class BattleSkeAni : public engine::SkeletonAnimation {
public:
    // Over `data` without taking ownership; null for null data. Autoreleased.
    static BattleSkeAni* createWithData(skeleton::SkeletonData* data);
    ~BattleSkeAni() override;

    // Enter and leave like the engine's node, then stop this node's own update.
    void onEnter() override;
    void onExit() override;
    void update(float dt) override;

    virtual bool isAnimationExist(const std::string& name);
    // Alpha 1 (visible non-zero) or 0 for every slot whose name begins with `prefix`;
    // nothing for a null prefix.
    virtual void setVagueSlotVisible(const char* prefix, int visible);

    // From the setup data of the "root" and "cubePoint" bones and the translate key, of
    // each, nearest to the current time of track 0 (not from the posed bones); (0, 0) for
    // a skeleton without a "root" bone.
    void getCubePoint(float* x, float* y);

private:
    explicit BattleSkeAni(skeleton::SkeletonData& data) : SkeletonAnimation(data) {}
};
