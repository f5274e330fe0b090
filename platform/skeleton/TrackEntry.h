// One animation playing (or queued) on a track of an AnimationState, with its clock.
// Owned by the AnimationState (shared, so that an entry stays valid while a listener
// that replaced it is still running). Main thread.
#pragma once

#include <memory>

#include "skeleton/Animation.h"

namespace skeleton {

class TrackEntry {
public:
    TrackEntry(const Animation& animation, int trackIndex, bool loop)
        : loop(loop), endTime(animation.duration), animation_(&animation), trackIndex_(trackIndex) {}

    const Animation& animation() const { return *animation_; }
    int trackIndex() const { return trackIndex_; }

    bool loop;
    float time = 0;        // seconds since the entry started; does not wrap when looping
    float lastTime = -1;   // time at the previous update; negative before the first
    float endTime;         // the animation's duration
    float delay = 0;       // queued entries: start this long after the previous one started
    float timeScale = 1;
    float mix = 1;         // weight of this entry over the tracks below it
    float mixTime = 0;
    float mixDuration = 0;

private:
    friend class AnimationState;
    const Animation* animation_;
    int trackIndex_;
    std::shared_ptr<TrackEntry> previous_;  // the entry being faded out
    std::shared_ptr<TrackEntry> next_;      // the entry queued after this one
};

}  // namespace skeleton
