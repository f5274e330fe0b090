// Mix durations by animation pair. Main thread.
#include "skeleton/AnimationStateData.h"

namespace skeleton {

// Crossfade times sit in a map keyed by the ordered pair of animation pointers, so A to B and B to
// A are separate entries; names are resolved to pointers before anything is stored.
bool AnimationStateData::setMix(std::string_view fromName, std::string_view toName, float duration) {
    const Animation* from = data_.findAnimation(fromName);
    const Animation* to = data_.findAnimation(toName);
    if (!from || !to) return false;
    setMix(*from, *to, duration);
    return true;
}

void AnimationStateData::setMix(const Animation& from, const Animation& to, float duration) {
    mixes_[{&from, &to}] = duration;
}

float AnimationStateData::getMix(const Animation* from, const Animation* to) const {
    auto it = mixes_.find({from, to});
    // Read at lookup, so a later change of defaultMix reaches every pair without an entry.
    return it == mixes_.end() ? defaultMix : it->second;
}

}  // namespace skeleton
