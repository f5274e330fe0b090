// The slot shows the attachment of the last key at or before the time; blending does
// not apply to a choice of attachment. Main thread.
#include "skeleton/AttachmentTimeline.h"

#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonMath.h"
#include "skeleton/Slot.h"

namespace skeleton {

AttachmentTimeline::AttachmentTimeline(int frameCount)
    : Timeline(TimelineType::Attachment),
      times_(static_cast<size_t>(frameCount > 0 ? frameCount : 0)),
      names_(times_.size()) {}

void AttachmentTimeline::setFrame(int frameIndex, float time, std::string attachmentName) {
    if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= times_.size()) return;
    times_[static_cast<size_t>(frameIndex)] = time;
    names_[static_cast<size_t>(frameIndex)] = std::move(attachmentName);
}

void AttachmentTimeline::apply(Skeleton& skeleton, float time, float) const {
    Slot* slot = skeleton.slotAt(slotIndex);
    if (!slot || times_.empty() || !(time >= times_[0])) return;
    const std::string& name = names_[static_cast<size_t>(upperFrame(times_, time) - 1)];
    slot->setAttachment(name.empty() ? nullptr : skeleton.getAttachment(slotIndex, name));
}

}  // namespace skeleton
