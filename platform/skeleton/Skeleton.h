// A posable instance of skeleton data: bones, slots, draw order, IK constraints and the
// skin in use. Borrows the SkeletonData (which must outlive it) and owns its bones,
// slots and constraints. Main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "skeleton/Bone.h"
#include "skeleton/IkConstraint.h"
#include "skeleton/SkeletonData.h"
#include "skeleton/Slot.h"

namespace skeleton {

// An axis-aligned box in skeleton coordinates; empty when nothing was measured.
struct Bounds {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool empty = true;
    float width() const { return empty ? 0 : maxX - minX; }
    float height() const { return empty ? 0 : maxY - minY; }
};

class Skeleton {
public:
    explicit Skeleton(const SkeletonData& data);
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    const SkeletonData& data() const { return data_; }
    const std::vector<std::unique_ptr<Bone>>& bones() const { return bones_; }
    const std::vector<std::unique_ptr<Slot>>& slots() const { return slots_; }
    std::vector<Slot*>& drawOrder() { return drawOrder_; }
    const std::vector<Slot*>& drawOrder() const { return drawOrder_; }
    const std::vector<std::unique_ptr<IkConstraint>>& ikConstraints() const { return ikConstraints_; }
    Bone* rootBone() const { return bones_.empty() ? nullptr : bones_[0].get(); }

    // Index accessors for timelines; null when out of range. Inline: every timeline of
    // every node calls one per frame.
    Bone* boneAt(int index) const { return at(bones_, index); }
    Slot* slotAt(int index) const { return at(slots_, index); }
    IkConstraint* ikConstraintAt(int index) const { return at(ikConstraints_, index); }

    // World transforms of all bones, with IK constraints applied in order.
    void updateWorldTransform();
    void setToSetupPose();
    void setBonesToSetupPose();  // bones and IK constraints
    void setSlotsToSetupPose();  // slots and draw order

    Bone* findBone(std::string_view name) const;
    // The bone posed from that bone data, or null.
    Bone* boneFor(const BoneData* data) const;
    int findBoneIndex(std::string_view name) const;
    Slot* findSlot(std::string_view name) const;
    int findSlotIndex(std::string_view name) const;
    IkConstraint* findIkConstraint(std::string_view name) const;

    const Skin* skin() const { return skin_; }
    // Switches skins: slots showing an attachment of the old skin show the new skin's
    // attachment of the same name; without an old skin, slots take the new skin's setup
    // attachments. Null means no skin (the default skin still serves lookups).
    void setSkin(const Skin* skin);
    // False when the skeleton data has no skin of that name.
    bool setSkin(std::string_view name);
    // Looks in the current skin, then in the default skin.
    Attachment* getAttachment(int slotIndex, std::string_view attachmentName) const;
    Attachment* getAttachment(std::string_view slotName, std::string_view attachmentName) const;
    // Shows the named attachment in the named slot; an empty name clears the slot. False
    // when the slot or the attachment does not exist (nothing changes).
    bool setAttachment(std::string_view slotName, std::string_view attachmentName);

    // Advances the skeleton's clock (used for attachment times).
    void update(float delta) { time += delta; }

    // Box round the world vertices of every region, mesh and skinned mesh shown.
    Bounds getBounds() const;

    float r = 1, g = 1, b = 1, a = 1;
    float time = 0;
    bool flipX = false, flipY = false;
    float x = 0, y = 0;

private:
    template <typename T>
    static T* at(const std::vector<std::unique_ptr<T>>& list, int index) {
        return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)].get() : nullptr;
    }
    // The update order: a step >= 0 updates that bone's world transform, a step < 0
    // applies IK constraint ~step. Built from the bones and constraints, and built again
    // when a constraint's bones or target are changed.
    void buildUpdateOrder();
    bool updateOrderCurrent() const;

    const SkeletonData& data_;
    std::vector<std::unique_ptr<Bone>> bones_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<Slot*> drawOrder_;
    std::vector<std::unique_ptr<IkConstraint>> ikConstraints_;
    const Skin* skin_ = nullptr;
    std::vector<int> updateOrder_;
    std::vector<const Bone*> updateOrderKey_;  // the constraints' bones and targets it was built for
    mutable std::vector<float> scratchVertices_;
};

}  // namespace skeleton
