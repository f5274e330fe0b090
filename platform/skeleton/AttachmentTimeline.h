// Keys of which attachment one slot shows; an empty name shows none.
// Owned by its Animation. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "skeleton/Timeline.h"

namespace skeleton {

class AttachmentTimeline : public Timeline {
public:
    explicit AttachmentTimeline(int frameCount, std::pmr::memory_resource* keys = std::pmr::new_delete_resource());

    int slotIndex = 0;

    void setFrame(int frameIndex, float time, std::string_view attachmentName);
    const std::string& frameAttachmentName(int frameIndex) const { return nameAt(nameOf_[static_cast<size_t>(frameIndex)]); }

    int frameCount() const override { return static_cast<int>(times_.size()); }
    float frameTime(int frameIndex) const override { return times_[static_cast<size_t>(frameIndex)]; }
    void apply(Skeleton& skeleton, float time, float alpha) const override;

private:
    Keys<float> times_;
    // A timeline's keys switch among a few names: each is kept once, and a key holds the
    // number of its name (a load makes no string per key): 0 for the empty name, which
    // keys not set show, else 1 + its index in names_.
    const std::string& nameAt(uint32_t number) const;
    std::vector<std::string> names_;
    Keys<uint32_t> nameOf_;
};

}  // namespace skeleton
