// Position keys add to the bone's setup position. Main thread.
#include "skeleton/TranslateTimeline.h"

#include "skeleton/Bone.h"
#include "skeleton/Skeleton.h"

namespace skeleton {

void TranslateTimeline::apply(Skeleton& skeleton, float time, float alpha) const {
    Bone* bone = skeleton.boneAt(boneIndex);
    float x, y;
    if (!bone || !frames_.sample(*this, time, x, y)) return;
    bone->x += (bone->data().x + x - bone->x) * alpha;
    bone->y += (bone->data().y + y - bone->y) * alpha;
}

}  // namespace skeleton
