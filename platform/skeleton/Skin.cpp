// Attachments are kept in one small list per slot, since lookups always know the slot
// and a slot holds few attachments. Main thread.
#include "skeleton/Skin.h"

#include "skeleton/Skeleton.h"
#include "skeleton/Slot.h"

namespace skeleton {

// Growing to reach an index leaves empty lists in between: index 5 with two lists makes six.
// Growth can move the lists, so a pointer returned earlier must not be kept across another call.
std::vector<Skin::Entry>* Skin::bucket(int slotIndex) {
    if (slotIndex < 0) return &unknownSlot_;
    if (static_cast<size_t>(slotIndex) >= bySlot_.size()) bySlot_.resize(static_cast<size_t>(slotIndex) + 1);
    return &bySlot_[static_cast<size_t>(slotIndex)];
}

// A const lookup cannot grow the table, so an index past its end gives null, which callers must
// test.
const std::vector<Skin::Entry>* Skin::bucket(int slotIndex) const {
    if (slotIndex < 0) return &unknownSlot_;
    if (static_cast<size_t>(slotIndex) >= bySlot_.size()) return nullptr;
    return &bySlot_[static_cast<size_t>(slotIndex)];
}

void Skin::addAttachment(int slotIndex, std::string name, std::unique_ptr<Attachment> attachment) {
    std::vector<Entry>* list = bucket(slotIndex);
    for (Entry& e : *list) {
        if (e.name == name) {
            // This destroys the replaced attachment, so raw pointers to it from getAttachment end
            // here.
            e.attachment = std::move(attachment);
            return;
        }
    }
    // Growth may move entries and void pointers from entries(), but the attachments themselves
    // stay put on the heap.
    list->push_back(Entry{slotIndex, std::move(name), std::move(attachment)});
}

Attachment* Skin::getAttachment(int slotIndex, std::string_view name) const {
    const std::vector<Entry>* list = bucket(slotIndex);
    if (!list) return nullptr;
    for (const Entry& e : *list)
        if (e.name == name) return e.attachment.get();
    return nullptr;
}

std::vector<const Skin::Entry*> Skin::entries() const {
    std::vector<const Entry*> all;
    for (const Entry& e : unknownSlot_) all.push_back(&e);
    for (const auto& list : bySlot_)
        for (const Entry& e : list) all.push_back(&e);
    return all;
}

void Skin::attachAll(Skeleton& skeleton, const Skin& oldSkin) const {
    auto& slots = skeleton.slots();
    // Entries of unknown slots are left out, having no slot to show them.
    for (size_t i = 0; i < oldSkin.bySlot_.size() && i < slots.size(); ++i) {
        Slot& slot = *slots[i];
        for (const Entry& e : oldSkin.bySlot_[i]) {
            // Matching is by pointer, so a same-named attachment from another skin is left alone.
            if (slot.attachment() != e.attachment.get()) continue;
            // Without a counterpart here, the slot keeps pointing into oldSkin.
            if (Attachment* mine = getAttachment(static_cast<int>(i), e.name)) slot.setAttachment(mine);
            break;
        }
    }
}

}  // namespace skeleton
