// A posable instance of skeleton data: bones, slots, draw order, IK constraints and the
// skin in use. Borrows the SkeletonData (which must outlive it) and owns its bones,
// slots and constraints, which live side by side in one block it owns. Main thread.
#pragma once

#include <cstddef>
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
    // Bones, slots and constraints are made in place in the skeleton's block: a frame of
    // a crowd poses one node after another, and each node's parts side by side stream
    // through the cache, where parts allocated one by one each miss on their own. The
    // block opens with the record through which a bone finds its skeleton and data. These
    // handles end the parts' lives; the block's memory is the skeleton's.
    struct DestroyInPlace {
        template <typename T>
        void operator()(T* part) const { part->~T(); }
    };
    template <typename T>
    using Part = std::unique_ptr<T, DestroyInPlace>;

    explicit Skeleton(const SkeletonData& data);
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    const SkeletonData& data() const { return data_; }
    const std::vector<Part<Bone>>& bones() const { return bones_; }
    const std::vector<Part<Slot>>& slots() const { return slots_; }
    std::vector<Slot*>& drawOrder() { return drawOrder_; }
    const std::vector<Slot*>& drawOrder() const { return drawOrder_; }
    const std::vector<Part<IkConstraint>>& ikConstraints() const { return ikConstraints_; }
    Bone* rootBone() const { return bones_.empty() ? nullptr : bones_[0].get(); }
    // The bones lie side by side in bones() order: bones()[i] is firstBone() + i. Posing
    // walks them from here, so that a frame reads no line of the handles' list.
    Bone* firstBone() const { return firstBone_; }

    // Index accessors for timelines; null when out of range. Inline: every timeline of
    // every node calls one per frame.
    Bone* boneAt(int index) const { return at(firstBone_, bones_, index); }
    Slot* slotAt(int index) const { return at(firstSlot_, slots_, index); }
    IkConstraint* ikConstraintAt(int index) const { return at(firstIkConstraint_, ikConstraints_, index); }

    // World transforms of all bones, with IK constraints applied in order.
    void updateWorldTransform();
    // Ask the memory system for what a frame's posing reads and writes, ahead of the
    // posing; they change nothing. The timelines touch the bones in their own order, one
    // cache miss at a time; fetched together, the misses overlap, and a node of a crowd
    // too large for the cache costs about what one of a small crowd does.
    // The parts and the skeleton's lists (update() calls it, a frame's first call).
    void prefetchParts() const;
    // What the parts point to: deformed vertices, the constraints' bone lists. Called once
    // the parts' lines are on their way (AnimationState::apply calls it), so that reading
    // the pointers waits for no line of its own.
    void prefetchPartsData() const;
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

    // Advances the skeleton's clock (used for attachment times). The first call of a
    // node's frame, so it also sets the fetch of the frame's memory going (prefetchParts).
    void update(float delta) {
        time += delta;
        prefetchParts();
    }

    // Box round the world vertices of every region, mesh and skinned mesh shown.
    Bounds getBounds() const;

    float r = 1, g = 1, b = 1, a = 1;
    float time = 0;
    bool flipX = false, flipY = false;
    float x = 0, y = 0;

private:
    // The parts lie in arrays in the block, so that an index is found from the first
    // part alone, with no look at any handle (the handles' lines stay unfetched).
    template <typename T>
    static T* at(T* first, const std::vector<Part<T>>& list, int index) {
        return index >= 0 && static_cast<size_t>(index) < list.size() ? first + index : nullptr;
    }
    // The update order: a step >= 0 updates that bone's world transform, a step < 0
    // applies IK constraint ~step. Built from the bones and constraints, and built again
    // when a constraint's bones or target are changed.
    void buildUpdateOrder();
    bool updateOrderCurrent() const;

    struct FreeBlock {
        void operator()(std::byte* block) const;
    };

    const SkeletonData& data_;
    // Declared before the parts, so that it goes after them.
    std::unique_ptr<std::byte[], FreeBlock> block_;
    size_t blockSize_ = 0;
    std::vector<Part<Bone>> bones_;
    std::vector<Part<Slot>> slots_;
    std::vector<Slot*> drawOrder_;
    std::vector<Part<IkConstraint>> ikConstraints_;
    // The first part of each array in the block (null when there is none).
    Bone* firstBone_ = nullptr;
    Slot* firstSlot_ = nullptr;
    IkConstraint* firstIkConstraint_ = nullptr;
    const Skin* skin_ = nullptr;
    std::vector<int> updateOrder_;
    std::vector<const Bone*> updateOrderKey_;  // the constraints' bones and targets it was built for
    mutable std::vector<float> scratchVertices_;
};

}  // namespace skeleton
