// One posed slot: the attachment it shows, its colour and deformed mesh vertices.
// Owned by its Skeleton; the attachment belongs to a skin. Main thread.
#pragma once

#include <vector>

#include "skeleton/Attachment.h"
#include "skeleton/SlotData.h"

namespace skeleton {

class Bone;
class Skeleton;

class Slot {
public:
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // The skeleton data's slot of this slot's index, found through the bone's skeleton.
    const SlotData& data() const;
    Bone& bone() const { return bone_; }
    int index() const { return index_; }

    Attachment* attachment() const { return attachment_; }
    // Showing another attachment drops the deformed vertices of the old one.
    void setAttachment(Attachment* attachment);
    // Seconds since the attachment was set, on the skeleton's clock.
    float attachmentTime() const;
    void setAttachmentTime(float time);
    void setToSetupPose();

    float r = 1, g = 1, b = 1, a = 1;
    // Deformed vertices set by FFD timelines; empty when the attachment is undeformed.
    std::vector<float> attachmentVertices;

private:
    friend class Skeleton;
    // Made by its skeleton only, for the skeleton data's slot of the same index.
    Slot(Bone& bone, int index);

    // Pointers, then the two four-byte fields side by side (a slot takes 64 bytes, a line).
    Bone& bone_;
    Attachment* attachment_ = nullptr;
    int index_;
    float attachmentSetTime_ = 0;
};

}  // namespace skeleton
