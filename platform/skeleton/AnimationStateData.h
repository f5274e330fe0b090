// Mix (crossfade) durations between pairs of animations of one skeleton data.
// Owned by its AnimationState; borrows the SkeletonData. Main thread.
#pragma once

#include <map>
#include <string_view>
#include <utility>

#include "skeleton/Animation.h"
#include "skeleton/SkeletonData.h"

namespace skeleton {

class AnimationStateData {
public:
    explicit AnimationStateData(const SkeletonData& data) : data_(data) {}

    const SkeletonData& skeletonData() const { return data_; }

    // False (nothing recorded) when either name is not an animation of the data.
    bool setMix(std::string_view fromName, std::string_view toName, float duration);
    void setMix(const Animation& from, const Animation& to, float duration);
    // The recorded duration, else defaultMix.
    float getMix(const Animation* from, const Animation* to) const;

    float defaultMix = 0.0f;

private:
    const SkeletonData& data_;
    std::map<std::pair<const Animation*, const Animation*>, float> mixes_;
};

}  // namespace skeleton
