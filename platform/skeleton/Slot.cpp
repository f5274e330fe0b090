// Slot state. Main thread.
#include "skeleton/Slot.h"

#include "skeleton/Bone.h"
#include "skeleton/Skeleton.h"

namespace skeleton {

// A crowd's frame streams every node's slots through the cache: keep them this small.
static_assert(sizeof(void*) != 8 || sizeof(Slot) == 64);

Slot::Slot(Bone& bone, int index) : bone_(bone), index_(index) {}

const SlotData& Slot::data() const { return *bone_.skeleton().data().slots[static_cast<size_t>(index_)]; }

void Slot::setAttachment(Attachment* attachment) {
    // Setting the same pointer again keeps both the running attachment time and the deformed
    // vertices.
    if (attachment == attachment_) return;
    attachment_ = attachment;
    attachmentSetTime_ = bone_.skeleton().time;
    attachmentVertices.clear();
}

float Slot::attachmentTime() const { return bone_.skeleton().time - attachmentSetTime_; }

// Stores a back-dated start: at skeleton time 10, passing 3 stores 7, so attachmentTime() gives 3
// and grows with the clock.
void Slot::setAttachmentTime(float time) { attachmentSetTime_ = bone_.skeleton().time - time; }

void Slot::setToSetupPose() {
    const SlotData& setup = data();
    r = setup.r;
    g = setup.g;
    b = setup.b;
    a = setup.a;
    Attachment* attachment = nullptr;
    if (!setup.attachmentName.empty()) attachment = bone_.skeleton().getAttachment(index_, setup.attachmentName);
    // The setup pose also drops deformation when the attachment does not change.
    attachment_ = nullptr;
    setAttachment(attachment);
}

}  // namespace skeleton
