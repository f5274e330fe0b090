// Plays animations of one skeleton data on numbered tracks: each track has a current
// entry, crossfades from the previous one by the mix durations of its data, and may
// queue further entries. update() advances the clocks and calls the listeners (start,
// end, complete with loop count, events); apply() poses a skeleton.
// Owns its entries and its AnimationStateData; borrows the SkeletonData. Main thread;
// listeners run inside update()/setAnimation()/clearTracks() and may call back into
// the state.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "skeleton/AnimationStateData.h"
#include "skeleton/Event.h"
#include "skeleton/TrackEntry.h"

namespace skeleton {

class Skeleton;

class AnimationState {
public:
    using StartListener = std::function<void(int trackIndex)>;
    using EndListener = std::function<void(int trackIndex)>;
    using CompleteListener = std::function<void(int trackIndex, int loopCount)>;
    using EventListener = std::function<void(int trackIndex, const Event& event)>;

    explicit AnimationState(const SkeletonData& data) : data_(data) {}
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;

    AnimationStateData& data() { return data_; }
    const AnimationStateData& data() const { return data_; }

    // Advances every track by delta × timeScale, firing the events passed, completions
    // (end of a one-shot or of each loop) and the start of queued entries. A one-shot
    // that completed ends on the update after, once its last pose has been applied.
    void update(float delta);
    // Poses the skeleton from every track, lowest first.
    void apply(Skeleton& skeleton);

    // Starts the animation on the track now, dropping queued entries; crossfades from the
    // current one when a mix duration is recorded. Null when there is no such animation
    // (the track is left as it was).
    TrackEntry* setAnimation(int trackIndex, std::string_view name, bool loop);
    TrackEntry* setAnimation(int trackIndex, const Animation& animation, bool loop);
    // Queues the animation after the last entry of the track, `delay` seconds after that
    // one starts; a delay of 0 or less counts from that entry's end (less the mix).
    TrackEntry* addAnimation(int trackIndex, std::string_view name, bool loop, float delay);
    TrackEntry* addAnimation(int trackIndex, const Animation& animation, bool loop, float delay);

    // The current entry of the track, or null.
    TrackEntry* getCurrent(int trackIndex) const;
    int trackCount() const { return static_cast<int>(tracks_.size()); }

    void clearTrack(int trackIndex);
    void clearTracks();

    void setStartListener(StartListener listener) { startListener_ = std::move(listener); }
    void setEndListener(EndListener listener) { endListener_ = std::move(listener); }
    void setCompleteListener(CompleteListener listener) { completeListener_ = std::move(listener); }
    void setEventListener(EventListener listener) { eventListener_ = std::move(listener); }

    float timeScale = 1.0f;

private:
    void setCurrent(int trackIndex, std::shared_ptr<TrackEntry> entry);
    bool isCurrent(int trackIndex, const TrackEntry* entry) const;
    void fireStart(int trackIndex);
    void fireEnd(int trackIndex);

    AnimationStateData data_;
    std::vector<std::shared_ptr<TrackEntry>> tracks_;
    StartListener startListener_;
    EndListener endListener_;
    CompleteListener completeListener_;
    EventListener eventListener_;
};

}  // namespace skeleton
