// Rotation keys blend along the shorter way round (RotateTimeline::pose). Main thread.
#include "skeleton/RotateTimeline.h"

namespace skeleton {

RotateTimeline::RotateTimeline(int frameCount, std::pmr::memory_resource* keys)
    : BoneTimeline(TimelineType::Rotate, frameCount, keys),
      frames_(static_cast<size_t>(frameCount > 0 ? frameCount : 0) * 2, keys) {}

}  // namespace skeleton
