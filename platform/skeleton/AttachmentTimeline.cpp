// The slot shows the attachment of the last key at or before the time; blending does
// not apply to a choice of attachment. Main thread.
#include "skeleton/AttachmentTimeline.h"

#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonMath.h"
#include "skeleton/Slot.h"

namespace skeleton {

namespace {
// Names looked at for a match before a new one is kept, the latest first: a file whose
// keys all name different attachments then costs a load no more than a search each.
constexpr size_t kNamesSearched = 8;
}  // namespace

AttachmentTimeline::AttachmentTimeline(int frameCount, std::pmr::memory_resource* keys)
    : Timeline(TimelineType::Attachment),
      times_(static_cast<size_t>(frameCount > 0 ? frameCount : 0), keys),
      nameOf_(times_.size(), 0, keys) {}

const std::string& AttachmentTimeline::nameAt(uint32_t number) const {
    static const std::string none;
    return number == 0 ? none : names_[number - 1];
}

void AttachmentTimeline::setFrame(int frameIndex, float time, std::string_view attachmentName) {
    if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= times_.size()) return;
    times_[static_cast<size_t>(frameIndex)] = time;
    size_t number = 0;
    if (!attachmentName.empty()) {
        const size_t oldest = names_.size() > kNamesSearched ? names_.size() - kNamesSearched : 0;
        for (size_t k = names_.size(); k-- > oldest;) {
            if (names_[k] == attachmentName) {
                number = k + 1;
                break;
            }
        }
        if (number == 0) {
            names_.emplace_back(attachmentName);
            number = names_.size();
        }
    }
    nameOf_[static_cast<size_t>(frameIndex)] = static_cast<uint32_t>(number);
}

void AttachmentTimeline::apply(Skeleton& skeleton, float time, float) const {
    Slot* slot = skeleton.slotAt(slotIndex);
    if (!slot || times_.empty() || !(time >= times_[0])) return;
    const std::string& name = nameAt(nameOf_[static_cast<size_t>(upperFrame(times_, time) - 1)]);
    slot->setAttachment(name.empty() ? nullptr : skeleton.getAttachment(slotIndex, name));
}

}  // namespace skeleton
