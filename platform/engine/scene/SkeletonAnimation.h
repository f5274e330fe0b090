// The skeleton animation node: poses a skeleton made from existing skeleton data (which
// it borrows; the data must outlive the node) through an animation state, advancing both
// by its own per-frame update, scheduled on entering the scene. Holds one reference on
// its program state. Main thread only; the listeners run inside update() and the track
// operations.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/renderer/Rect.h"
#include "engine/renderer/Renderer.h"
#include "engine/scene/Node.h"
#include "skeleton/AnimationState.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonData.h"

namespace engine {

class GLProgramState;

class SkeletonAnimation : public Node {
public:
    // Over `data` without taking ownership; null for null data. Autoreleased.
    static SkeletonAnimation* createWithData(skeleton::SkeletonData* data);
    ~SkeletonAnimation() override;

    // Sets the setup pose and computes the world transform, so that bones are placed
    // before the first update.
    bool init() override;

    // Enters like any node, then schedules this node's update; a subclass that drives the
    // clock itself unschedules it again after calling this.
    void onEnter() override;
    void onExit() override;
    // Advances the skeleton's clock and the animation state by dt × time scale, poses the
    // skeleton and recomputes its world transform.
    void update(float dt) override;

    skeleton::Skeleton* getSkeleton() const { return _skeleton.get(); }
    skeleton::AnimationState* getState() const { return _state.get(); }
    const skeleton::SkeletonData& getSkeletonData() const { return _data; }

    void setTimeScale(float scale) { _timeScale = scale; }
    float getTimeScale() const { return _timeScale; }

    // Null when the skeleton data has no animation of that name (the track is unchanged).
    skeleton::TrackEntry* setAnimation(int trackIndex, const std::string& name, bool loop);
    skeleton::TrackEntry* addAnimation(int trackIndex, const std::string& name, bool loop, float delay = 0.0f);
    skeleton::TrackEntry* getCurrent(int trackIndex = 0) const;
    void clearTracks();
    void clearTrack(int trackIndex = 0);
    // Records a crossfade between two animations; false when either is unknown.
    bool setMix(const std::string& fromAnimation, const std::string& toAnimation, float duration);

    void setToSetupPose();
    void setBonesToSetupPose();
    void setSlotsToSetupPose();
    void updateWorldTransform();

    skeleton::Bone* findBone(const std::string& name) const;
    skeleton::Slot* findSlot(const std::string& name) const;

    // Listeners of the animation state; each replaces the earlier one (empty clears).
    void setStartListener(skeleton::AnimationState::StartListener listener);
    void setEndListener(skeleton::AnimationState::EndListener listener);
    void setCompleteListener(skeleton::AnimationState::CompleteListener listener);
    void setEventListener(skeleton::AnimationState::EventListener listener);

    // The box round the attachments shown, in the parent's space: the skeleton's bounds
    // scaled by the node's scale and moved by its position (rotation is not applied).
    // A skeleton that shows nothing gives an empty box at the node's position.
    virtual Rect getBoundingBox() const;

    // Queues the region, mesh and skinned-mesh attachments of the slots in draw order,
    // from their atlas page textures, coloured by skeleton, slot and attachment colour,
    // blended by each slot's blend mode (premultiplied when the page says so). Pages
    // without a texture are left out (the loader logged them).
    void draw(Renderer& renderer, const Affine& transform) override;

    // The program state the skeleton is drawn with (retained); null draws with the default.
    void setGLProgramState(GLProgramState* state);
    GLProgramState* getGLProgramState() const { return _programState; }

protected:
    explicit SkeletonAnimation(skeleton::SkeletonData& data);

private:
    skeleton::SkeletonData& _data;
    std::unique_ptr<skeleton::Skeleton> _skeleton;
    std::unique_ptr<skeleton::AnimationState> _state;
    float _timeScale = 1.0f;
    GLProgramState* _programState = nullptr;  // one reference when set
};

}  // namespace engine
