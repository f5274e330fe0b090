// Scale keys multiply the bone's setup scale. Main thread.
#include "skeleton/ScaleTimeline.h"

#include "skeleton/Bone.h"
#include "skeleton/Skeleton.h"

namespace skeleton {

void ScaleTimeline::apply(Skeleton& skeleton, float time, float alpha) const {
    Bone* bone = skeleton.boneAt(boneIndex);
    float x, y;
    if (!bone || !frames_.sample(*this, time, x, y)) return;
    bone->scaleX += (bone->data().scaleX * x - bone->scaleX) * alpha;
    bone->scaleY += (bone->data().scaleY * y - bone->scaleY) * alpha;
}

}  // namespace skeleton
