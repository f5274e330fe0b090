// A flip holds from its key until the next one. Main thread.
#include "skeleton/FlipTimeline.h"

#include "skeleton/Bone.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonMath.h"

namespace skeleton {

// Sets a bone's flip on one axis from the latest key reached. The axis is fixed at construction
// through the timeline type, and each key is a pair of floats, time then flip.
FlipTimeline::FlipTimeline(int frameCount, bool x, std::pmr::memory_resource* keys)
    : Timeline(x ? TimelineType::FlipX : TimelineType::FlipY),
      frames_(static_cast<size_t>(frameCount > 0 ? frameCount : 0) * 2, keys) {}

void FlipTimeline::setFrame(int frameIndex, float time, bool flip) {
    size_t i = static_cast<size_t>(frameIndex) * 2;
    if (frameIndex < 0 || i >= frames_.size()) return;
    frames_[i] = time;
    frames_[i + 1] = flip ? 1.0f : 0.0f;
}

void FlipTimeline::apply(Skeleton& skeleton, float time, float) const {
    Bone* bone = skeleton.boneAt(boneIndex);
    if (!bone || frames_.empty() || !(time >= frames_[0])) return;
    // No blending between keys: with keys at 0 and 2, time 1.9 still reads index 1, the first
    // key's flip.
    bool flip = frames_[static_cast<size_t>(upperFrame(frames_, 2, time) - 1) * 2 + 1] != 0.0f;
    if (isX()) bone->flipX = flip;
    else bone->flipY = flip;
}

}  // namespace skeleton
