// A named set of attachments, each under a slot index and a name.
// The skin owns its attachments; it is owned by SkeletonData. Main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "skeleton/Attachment.h"

namespace skeleton {

class Skeleton;

class Skin {
public:
    struct Entry {
        int slotIndex;
        std::string name;
        std::unique_ptr<Attachment> attachment;
    };

    explicit Skin(std::string name) : name_(std::move(name)) {}
    Skin(const Skin&) = delete;
    Skin& operator=(const Skin&) = delete;

    const std::string& name() const { return name_; }

    // A second attachment under the same slot and name replaces the first.
    void addAttachment(int slotIndex, std::string name, std::unique_ptr<Attachment> attachment);
    Attachment* getAttachment(int slotIndex, std::string_view name) const;
    // Every entry, grouped by slot index in ascending order (unknown slots, index -1, first).
    std::vector<const Entry*> entries() const;
    // For every slot of `skeleton` that shows an attachment of `oldSkin`, shows this
    // skin's attachment of the same slot and name instead, when it has one.
    void attachAll(Skeleton& skeleton, const Skin& oldSkin) const;

private:
    std::vector<Entry>* bucket(int slotIndex);
    const std::vector<Entry>* bucket(int slotIndex) const;

    std::string name_;
    std::vector<std::vector<Entry>> bySlot_;  // indexed by slot index
    std::vector<Entry> unknownSlot_;          // entries whose slot name was not found
};

}  // namespace skeleton
