// Track bookkeeping. Entries are shared pointers held locally across every listener call,
// and each listener is copied before it runs, so a listener may replace the entry, clear
// the tracks or set new listeners without pulling anything from under the caller.
// Main thread.
#include "skeleton/AnimationState.h"

#include <climits>
#include <cmath>

#include "skeleton/Skeleton.h"

namespace skeleton {

namespace {

// Counts whole passes: time 2.5 with endTime 1 gives 2. A zero, negative or NaN length counts as
// one pass, and the clamp is there because casting a double beyond int's range is undefined.
int loopCountAt(float time, float endTime) {
    if (!(endTime > 0)) return 1;
    double count = std::floor(static_cast<double>(time) / endTime);
    return count >= INT_MAX ? INT_MAX : static_cast<int>(count);
}

// A loop completes when the step crosses a multiple of its length: with end 2, a step from 3.5 to
// 4.1 lifts the floor from 1 to 2. Crossing several multiples in one step still reports one
// completion.
bool completedBetween(const TrackEntry& entry, float lastTime, float time) {
    float end = entry.endTime;
    if (entry.loop) {
        if (!(end > 0)) return false;
        // A negative lastTime would floor to -1 or below and report a completion as soon as play
        // begins, so it counts as 0.
        return std::floor(time / end) > std::floor((lastTime < 0 ? 0 : lastTime) / end);
    }
    return lastTime < end && time >= end;
}

}  // namespace

bool AnimationState::isCurrent(int trackIndex, const TrackEntry* entry) const {
    return trackIndex >= 0 && static_cast<size_t>(trackIndex) < tracks_.size() &&
           tracks_[static_cast<size_t>(trackIndex)].get() == entry;
}

TrackEntry* AnimationState::getCurrent(int trackIndex) const {
    if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= tracks_.size()) return nullptr;
    return tracks_[static_cast<size_t>(trackIndex)].get();
}

void AnimationState::fireStart(int trackIndex) {
    if (StartListener listener = startListener_) listener(trackIndex);
}

void AnimationState::fireEnd(int trackIndex) {
    if (EndListener listener = endListener_) listener(trackIndex);
}

void AnimationState::update(float delta) {
    delta *= timeScale;
    // The size is read again on every round, since a listener may add or drop tracks.
    for (size_t i = 0; i < tracks_.size(); ++i) {
        std::shared_ptr<TrackEntry> current = tracks_[i];
        if (!current) continue;
        const int track = static_cast<int>(i);

        // An entry with a follower queued is kept past its end, because its clock must run on
        // until the follower's delay is reached.
        if (!current->next_ && !current->loop && current->lastTime >= current->endTime) {
            clearTrack(track);
            continue;
        }

        float step = delta * current->timeScale;
        current->time += step;
        // The fade runs at the outgoing entry's speed: with delta 0.1 and a previous timeScale of
        // 2, mixTime grows by 0.2, so a mix of 0.4 is over in two updates.
        if (current->previous_) {
            float previousStep = delta * current->previous_->timeScale;
            current->previous_->time += previousStep;
            current->mixTime += previousStep;
        }

        // Both ends of the step are copied before a listener runs, so one that alters the entry's
        // clock does not change which completion belongs to this step.
        const float lastTime = current->lastTime, time = current->time;
        std::vector<const Event*> events;
        current->animation().collectEvents(lastTime, time, current->loop, events);
        bool replaced = false;
        for (const Event* event : events) {
            if (EventListener listener = eventListener_) listener(track, *event);
            if (!isCurrent(track, current.get())) {
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        if (completedBetween(*current, lastTime, time)) {
            if (CompleteListener listener = completeListener_) listener(track, loopCountAt(time, current->endTime));
            if (!isCurrent(track, current.get())) continue;
        }
        current->lastTime = time;

        if (std::shared_ptr<TrackEntry> next = current->next_) {
            // The delay is counted on the current entry's clock: at time 1.3 with delay 1 the
            // follower starts 0.3 seconds in, so the overshoot is not lost.
            float nextTime = time - next->delay;
            if (nextTime >= 0) {
                next->time = nextTime;
                current->next_.reset();
                setCurrent(track, next);
            }
        }
    }
}

void AnimationState::apply(Skeleton& skeleton) {
    // No listener runs here, so the tracks stay as they are and plain pointers will do
    // (copies of the shared ones would cost atomic counts per track and frame).
    skeleton.prefetchPartsData();
    for (const std::shared_ptr<TrackEntry>& track : tracks_) {
        TrackEntry* current = track.get();
        if (!current) continue;
        float time = current->time;
        if (!current->loop && time > current->endTime) time = current->endTime;

        float alpha = current->mix;
        if (TrackEntry* previous = current->previous_.get()) {
            float previousTime = previous->time;
            if (!previous->loop && previousTime > previous->endTime) previousTime = previous->endTime;
            // The outgoing pose is laid down at full strength and the current one blended over it:
            // mix 0.8 with mixTime 0.1 of 0.4 gives alpha 0.2. Events are null because update()
            // collects them.
            previous->animation().apply(skeleton, previousTime, previousTime, previous->loop, nullptr);
            float fade = current->mixDuration > 0 ? current->mixTime / current->mixDuration : 1.0f;
            if (fade >= 1) {
                fade = 1;
                // This may free the outgoing entry, so the plain pointer must not be used after
                // it.
                current->previous_.reset();
            }
            alpha *= fade;
        }
        if (alpha >= 1) current->animation().apply(skeleton, time, time, current->loop, nullptr);
        else current->animation().mix(skeleton, time, time, current->loop, nullptr, alpha);
    }
}

void AnimationState::setCurrent(int trackIndex, std::shared_ptr<TrackEntry> entry) {
    if (static_cast<size_t>(trackIndex) >= tracks_.size()) tracks_.resize(static_cast<size_t>(trackIndex) + 1);
    std::shared_ptr<TrackEntry> old = tracks_[static_cast<size_t>(trackIndex)];
    if (old) {
        // Taking this link out of old keeps the chain at one fading entry, however quickly
        // animations are switched.
        std::shared_ptr<TrackEntry> older = std::move(old->previous_);
        old->next_.reset();
        entry->mixDuration = data_.getMix(&old->animation(), &entry->animation());
        if (entry->mixDuration > 0) {
            entry->mixTime = 0;
            // An entry faded in less than half way is barely visible: keep fading from
            // the one before it instead.
            bool barelyShown = older && old->mixDuration > 0 && old->mixTime / old->mixDuration < 0.5f;
            entry->previous_ = barelyShown ? older : old;
        }
    }
    // Stored before the listeners run, so an end listener that asks for the current entry already
    // gets the new one.
    tracks_[static_cast<size_t>(trackIndex)] = entry;
    if (old) fireEnd(trackIndex);
    // The end listener may have cleared the track or set another entry, whose own setCurrent()
    // call has then dealt with its start.
    if (isCurrent(trackIndex, entry.get())) fireStart(trackIndex);
}

TrackEntry* AnimationState::setAnimation(int trackIndex, std::string_view name, bool loop) {
    const Animation* animation = data_.skeletonData().findAnimation(name);
    return animation ? setAnimation(trackIndex, *animation, loop) : nullptr;
}

TrackEntry* AnimationState::setAnimation(int trackIndex, const Animation& animation, bool loop) {
    if (trackIndex < 0) return nullptr;
    if (TrackEntry* current = getCurrent(trackIndex)) current->next_.reset();
    setCurrent(trackIndex, std::make_shared<TrackEntry>(animation, trackIndex, loop));
    // Looked up afresh because a listener may have replaced the new entry and freed it; null if
    // the track was cleared.
    return getCurrent(trackIndex);
}

TrackEntry* AnimationState::addAnimation(int trackIndex, std::string_view name, bool loop, float delay) {
    const Animation* animation = data_.skeletonData().findAnimation(name);
    return animation ? addAnimation(trackIndex, *animation, loop, delay) : nullptr;
}

TrackEntry* AnimationState::addAnimation(int trackIndex, const Animation& animation, bool loop, float delay) {
    if (trackIndex < 0) return nullptr;
    auto entry = std::make_shared<TrackEntry>(animation, trackIndex, loop);
    TrackEntry* last = getCurrent(trackIndex);
    if (!last) {
        entry->delay = 0;
        setCurrent(trackIndex, entry);
        return getCurrent(trackIndex);
    }
    while (last->next_) last = last->next_.get();
    // With endTime 2, a mix of 0.3 and delay 0 the entry starts at 1.7, so the crossfade finishes
    // as the last one ends. A delay of -0.2 makes that 1.5.
    if (delay <= 0) delay += last->endTime - data_.getMix(&last->animation(), &animation);
    entry->delay = delay;
    last->next_ = entry;
    return entry.get();
}

void AnimationState::clearTrack(int trackIndex) {
    if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= tracks_.size()) return;
    std::shared_ptr<TrackEntry> old = std::move(tracks_[static_cast<size_t>(trackIndex)]);
    tracks_[static_cast<size_t>(trackIndex)].reset();
    if (!old) return;
    old->next_.reset();
    old->previous_.reset();
    fireEnd(trackIndex);
}

void AnimationState::clearTracks() {
    // The count is taken once, yet listeners may shrink the tracks meanwhile; clearTrack() ignores
    // an index out of range. Tracks a listener refilled survive the trimming below.
    for (int i = static_cast<int>(tracks_.size()) - 1; i >= 0; --i) clearTrack(i);
    while (!tracks_.empty() && !tracks_.back()) tracks_.pop_back();
}

}  // namespace skeleton
