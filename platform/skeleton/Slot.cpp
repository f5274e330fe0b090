// Slot state. Main thread.
#include "skeleton/Slot.h"

#include "skeleton/Bone.h"
#include "skeleton/Skeleton.h"

namespace skeleton {

// A crowd's frame streams every node's slots through the cache: keep them this small.
static_assert(sizeof(void*) != 8 || sizeof(Slot) == 72);

Slot::Slot(const SlotData& data, Bone& bone, int index) : data_(data), bone_(bone), index_(index) {}

void Slot::setAttachment(Attachment* attachment) {
    if (attachment == attachment_) return;
    attachment_ = attachment;
    attachmentSetTime_ = bone_.skeleton().time;
    attachmentVertices.clear();
}

float Slot::attachmentTime() const { return bone_.skeleton().time - attachmentSetTime_; }

void Slot::setAttachmentTime(float time) { attachmentSetTime_ = bone_.skeleton().time - time; }

void Slot::setToSetupPose() {
    r = data_.r;
    g = data_.g;
    b = data_.b;
    a = data_.a;
    Attachment* setup = nullptr;
    if (!data_.attachmentName.empty()) setup = bone_.skeleton().getAttachment(index_, data_.attachmentName);
    // The setup pose also drops deformation when the attachment does not change.
    attachment_ = nullptr;
    setAttachment(setup);
}

}  // namespace skeleton
