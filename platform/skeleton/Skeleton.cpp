// Posing: setup pose, world transforms with IK, skins and attachments, bounds.
// Main thread.
#include "skeleton/Skeleton.h"

#include <algorithm>
#include <new>

#include "skeleton/MeshAttachment.h"
#include "skeleton/RegionAttachment.h"
#include "skeleton/SkinnedMeshAttachment.h"

namespace skeleton {

namespace {

// The block starts on a cache line, so that a part spans no more lines than its size needs.
constexpr size_t kCacheLine = 64;

// Rounds up to a multiple of the alignment: 100 at 8 gives 107 / 8 = 13, times 8 = 104, while 104
// stays 104.
size_t roundUp(size_t size, size_t alignment) { return (size + alignment - 1) / alignment * alignment; }

// Asks for the lines of [start, start + size). For writing: posing writes most of what it
// reads, and a line fetched to be written needs no second trip.
void fetch(const void* start, size_t size) {
    const char* p = static_cast<const char*>(start);
    // A size of zero asks for nothing, so the data pointer of an empty vector may be passed.
    for (size_t offset = 0; offset < size; offset += kCacheLine) __builtin_prefetch(p + offset, 1);
}

}  // namespace

// Memory from the aligned operator new[] has to be released with the same alignment. Only raw
// bytes go here; the part handles have already run the destructors.
void Skeleton::FreeBlock::operator()(std::byte* block) const { ::operator delete[](block, std::align_val_t(kCacheLine)); }

// Lays out one block as owner record, bones, slots, constraints, and fills it in that order. Bones
// come first because slots look theirs up through boneFor, which searches the bones built so far.
Skeleton::Skeleton(const SkeletonData& data) : data_(data) {
    // The bones' owner first, then the bones, which find it just before the first of them.
    static_assert(sizeof(Bone::Owner) % alignof(Bone) == 0, "the first bone follows the owner record at once");
    const size_t bonesAt = sizeof(Bone::Owner);
    // Each array starts at the next offset that suits its type, so the gaps between arrays are
    // padding and the sizes must be summed in the order the parts are placed.
    const size_t slotsAt = roundUp(bonesAt + data.bones.size() * sizeof(Bone), alignof(Slot));
    const size_t constraintsAt = roundUp(slotsAt + data.slots.size() * sizeof(Slot), alignof(IkConstraint));
    blockSize_ = constraintsAt + data.ikConstraints.size() * sizeof(IkConstraint);
    block_.reset(static_cast<std::byte*>(::operator new[](blockSize_, std::align_val_t(kCacheLine))));
    // Written before any bone exists, because boneFor already asks the earlier bones for their
    // data while the later ones are being made.
    new (block_.get()) Bone::Owner{this, &data};
    bones_.reserve(data.bones.size());
    for (const auto& boneData : data.bones) {
        // Only bones already built can be found, so the data must list a parent before its
        // children; a bone whose parent is not found gets -1, as a root does.
        const Bone* parent = boneFor(boneData->parent);
        void* at = block_.get() + bonesAt + bones_.size() * sizeof(Bone);
        bones_.emplace_back(new (at) Bone(static_cast<int>(bones_.size()), parent ? parent->index() : -1));
    }
    slots_.reserve(data.slots.size());
    for (const auto& slotData : data.slots) {
        Bone* bone = boneFor(slotData->boneData);
        // A slot whose bone data matches no bone hangs on the first bone instead.
        if (!bone) bone = bones_.empty() ? nullptr : bones_[0].get();
        if (!bone) break;  // slots need a bone; skeleton data always has one when it has slots
        void* at = block_.get() + slotsAt + slots_.size() * sizeof(Slot);
        slots_.emplace_back(new (at) Slot(*bone, static_cast<int>(slots_.size())));
    }
    // The draw order needs one entry per slot before setSlotsToSetupPose runs below, since that
    // assigns entries by index and does not grow the list.
    drawOrder_.reserve(slots_.size());
    for (const auto& slot : slots_) drawOrder_.push_back(slot.get());
    ikConstraints_.reserve(data.ikConstraints.size());
    for (const auto& ikData : data.ikConstraints) {
        void* at = block_.get() + constraintsAt + ikConstraints_.size() * sizeof(IkConstraint);
        ikConstraints_.emplace_back(new (at) IkConstraint(*ikData, *this));
    }
    if (!bones_.empty()) firstBone_ = bones_.front().get();
    if (!slots_.empty()) firstSlot_ = slots_.front().get();
    if (!ikConstraints_.empty()) firstIkConstraint_ = ikConstraints_.front().get();
    buildUpdateOrder();
    setSlotsToSetupPose();
}

void Skeleton::prefetchParts() const {
    fetch(block_.get(), blockSize_);
    fetch(updateOrder_.data(), updateOrder_.size() * sizeof(int));
    fetch(updateOrderKey_.data(), updateOrderKey_.size() * sizeof(const Bone*));
    fetch(drawOrder_.data(), drawOrder_.size() * sizeof(Slot*));
}

void Skeleton::prefetchPartsData() const {
    // Without slots the first pointer is null and the count zero, so start and end are equal and
    // the loop does not run. The same holds for constraints.
    for (const Slot* slot = firstSlot_; slot != firstSlot_ + slots_.size(); ++slot)
        fetch(slot->attachmentVertices.data(), slot->attachmentVertices.size() * sizeof(float));
    for (const IkConstraint* ik = firstIkConstraint_; ik != firstIkConstraint_ + ikConstraints_.size(); ++ik)
        fetch(ik->bones.data(), ik->bones.size() * sizeof(Bone*));
}

Bone* Skeleton::boneFor(const BoneData* data) const {
    if (!data) return nullptr;
    // Matches by address, not by name, so bone data of another SkeletonData finds nothing even if
    // the names agree.
    for (const auto& bone : bones_)
        if (&bone->data() == data) return bone.get();
    return nullptr;
}

void Skeleton::updateWorldTransform() {
    if (!updateOrderCurrent()) buildUpdateOrder();
    Bone* const bones = firstBone_;
    // Constraints write rotationIK, so it starts again from the posed rotation each time;
    // otherwise the bends of the last call would carry over into this one.
    for (size_t i = 0; i < bones_.size(); ++i) bones[i].rotationIK = bones[i].rotation;
    for (int step : updateOrder_) {
        // The complement lets constraint 0 be told from bone 0: step -1 applies constraint 0, step
        // -3 constraint 2.
        if (step >= 0) bones[step].updateWorldTransform(*data_.bones[static_cast<size_t>(step)], *this);
        else firstIkConstraint_[~step].apply();
    }
}

namespace {

// The constraint's parts that decide the update order.
void orderKeyOf(const IkConstraint& ik, const Bone* key[3]) {
    // Absent bones become null, so that adding or removing one changes the key. Bones past the
    // second do not count.
    key[0] = ik.target;
    key[1] = ik.bones.empty() ? nullptr : ik.bones[0];
    key[2] = ik.bones.size() > 1 ? ik.bones[1] : nullptr;
}

}  // namespace

// A constraint's target and bones are public fields that can change without notice, so the
// pointers are compared with the recorded ones on each world update.
bool Skeleton::updateOrderCurrent() const {
    if (updateOrderKey_.size() != ikConstraints_.size() * 3) return false;
    const Bone* key[3];
    for (size_t k = 0; k < ikConstraints_.size(); ++k) {
        orderKeyOf(firstIkConstraint_[k], key);
        if (!std::equal(key, key + 3, updateOrderKey_.begin() + static_cast<std::ptrdiff_t>(k * 3))) return false;
    }
    return true;
}

// The pose is as if every bone were updated, then after each constraint the subtrees of
// the bones it bent: a bone's world transform depends only on the local poses along its
// chain, so each bone is updated just before a constraint reads it (when a bend since
// its last update made it stale) and once at the end, and the values are the same.
void Skeleton::buildUpdateOrder() {
    updateOrderKey_.resize(ikConstraints_.size() * 3);
    // Constraints that are skipped below are recorded too, so one that gains a target later still
    // triggers a rebuild.
    for (size_t k = 0; k < ikConstraints_.size(); ++k) orderKeyOf(*ikConstraints_[k], &updateOrderKey_[k * 3]);
    updateOrder_.clear();
    const size_t count = bones_.size();
    // All bones begin stale, which ensures that each gets at least one update step.
    std::vector<char> stale(count, 1);
    // A constraint may have been handed another skeleton's bone: that one is not ours to
    // update, and its index means nothing here.
    auto ours = [&](const Bone* bone) {
        // A negative index turns into a huge size_t and fails the range check before the list is
        // read.
        return bone && static_cast<size_t>(bone->index()) < count && bones_[static_cast<size_t>(bone->index())].get() == bone;
    };
    // Bones come parent first, and a stale bone's descendants are stale too.
    auto bring = [&](const Bone* bone) {
        const size_t first = updateOrder_.size();
        // Climbs to the nearest fresh ancestor and then reverses what it added, so parents are
        // updated first: with 0, 1, 2 in a chain and all stale, bringing 2 pushes 2, 1, 0 and
        // leaves 0, 1, 2. A null or foreign bone adds nothing.
        for (; ours(bone) && stale[static_cast<size_t>(bone->index())]; bone = bone->parent()) {
            stale[static_cast<size_t>(bone->index())] = 0;
            updateOrder_.push_back(bone->index());
        }
        std::reverse(updateOrder_.begin() + static_cast<std::ptrdiff_t>(first), updateOrder_.end());
    };
    std::vector<char> bent(count);
    auto bend = [&](const Bone* root) {
        if (!ours(root)) return;
        std::fill(bent.begin(), bent.end(), 0);
        bent[static_cast<size_t>(root->index())] = 1;
        // One pass from the root is enough, because a parent's index is lower than its child's and
        // its mark is set by the time the child is looked at.
        for (size_t i = static_cast<size_t>(root->index()); i < count; ++i) {
            const Bone* parent = bones_[i]->parent();
            if (parent && bent[static_cast<size_t>(parent->index())]) bent[i] = 1;
            if (bent[i]) stale[i] = 1;
        }
    };
    // Say bone 1 hangs on 0, bone 2 on 1, and target 3 on 0, with one constraint bending 1 and 2.
    // The steps are 0, 1, 2, 3, then -1 for the constraint, then 1 and 2 again because the bend
    // made them stale.
    for (size_t k = 0; k < ikConstraints_.size(); ++k) {
        const IkConstraint& ik = *ikConstraints_[k];
        if (!ik.target || ik.bones.empty()) continue;
        const Bone* second = ik.bones.size() > 1 ? ik.bones[1] : nullptr;
        bring(ik.bones[0]);
        bring(second);
        bring(ik.target);
        updateOrder_.push_back(~static_cast<int>(k));
        bend(ik.bones[0]);
        // A second bone below the first is stale already; this covers one that hangs elsewhere.
        if (second) bend(second);
    }
    // Rising index order keeps parents ahead of their children.
    for (size_t i = 0; i < count; ++i)
        if (stale[i]) updateOrder_.push_back(static_cast<int>(i));
}

void Skeleton::setToSetupPose() {
    setBonesToSetupPose();
    setSlotsToSetupPose();
}

void Skeleton::setBonesToSetupPose() {
    for (const auto& bone : bones_) bone->setToSetupPose();
    for (const auto& ik : ikConstraints_) ik->setToSetupPose();
}

void Skeleton::setSlotsToSetupPose() {
    // Overwrites in place, so whoever reorders the list through drawOrder() must keep its length
    // equal to the number of slots.
    for (size_t i = 0; i < slots_.size(); ++i) drawOrder_[i] = slots_[i].get();
    for (const auto& slot : slots_) slot->setToSetupPose();
}

Bone* Skeleton::findBone(std::string_view name) const {
    // Walks the bones and compares strings, returning the first match; code that runs every frame
    // does better to keep the index.
    for (const auto& bone : bones_)
        if (bone->data().name == name) return bone.get();
    return nullptr;
}

int Skeleton::findBoneIndex(std::string_view name) const {
    Bone* bone = findBone(name);
    return bone ? bone->index() : -1;
}

Slot* Skeleton::findSlot(std::string_view name) const {
    for (const auto& slot : slots_)
        if (slot->data().name == name) return slot.get();
    return nullptr;
}

int Skeleton::findSlotIndex(std::string_view name) const {
    Slot* slot = findSlot(name);
    return slot ? slot->index() : -1;
}

IkConstraint* Skeleton::findIkConstraint(std::string_view name) const {
    for (const auto& ik : ikConstraints_)
        if (ik->data().name == name) return ik.get();
    return nullptr;
}

// With null, slots go on showing what they show; only later lookups change.
void Skeleton::setSkin(const Skin* skin) {
    if (skin) {
        if (skin_) {
            skin->attachAll(*this, *skin_);
        } else {
            for (const auto& slot : slots_) {
                const std::string& name = slot->data().attachmentName;
                if (name.empty()) continue;
                // A slot whose setup attachment this skin lacks keeps its present one.
                if (Attachment* attachment = skin->getAttachment(slot->index(), name)) slot->setAttachment(attachment);
            }
        }
    }
    // Assigned last, because attachAll above needs the old skin to compare with.
    skin_ = skin;
}

bool Skeleton::setSkin(std::string_view name) {
    const Skin* skin = data_.findSkin(name);
    if (!skin) return false;
    setSkin(skin);
    return true;
}

Attachment* Skeleton::getAttachment(int slotIndex, std::string_view attachmentName) const {
    // A name missing from the current skin falls through to the default skin, so a skin need only
    // hold what differs.
    if (skin_)
        if (Attachment* attachment = skin_->getAttachment(slotIndex, attachmentName)) return attachment;
    if (data_.defaultSkin) return data_.defaultSkin->getAttachment(slotIndex, attachmentName);
    return nullptr;
}

Attachment* Skeleton::getAttachment(std::string_view slotName, std::string_view attachmentName) const {
    int index = findSlotIndex(slotName);
    return index < 0 ? nullptr : getAttachment(index, attachmentName);
}

bool Skeleton::setAttachment(std::string_view slotName, std::string_view attachmentName) {
    Slot* slot = findSlot(slotName);
    if (!slot) return false;
    if (attachmentName.empty()) {
        slot->setAttachment(nullptr);
        return true;
    }
    // The lookup comes before any change, so an unknown name leaves the slot as it was.
    Attachment* attachment = getAttachment(slot->index(), attachmentName);
    if (!attachment) return false;
    slot->setAttachment(attachment);
    return true;
}

// Measures with the bones' current world transforms, so updateWorldTransform has to run after a
// pose change. The skeleton's own x and y are included for regions and meshes.
Bounds Skeleton::getBounds() const {
    Bounds bounds;
    auto add = [&bounds](const float* v, size_t count) {
        for (size_t i = 0; i + 1 < count; i += 2) {
            // The first vertex sets all four sides. Starting from the zero defaults would draw the
            // origin in: a lone vertex at (5, 7) must give a box from 5 to 5, not 0 to 5.
            if (bounds.empty) {
                bounds.minX = bounds.maxX = v[i];
                bounds.minY = bounds.maxY = v[i + 1];
                bounds.empty = false;
                continue;
            }
            bounds.minX = std::min(bounds.minX, v[i]);
            bounds.maxX = std::max(bounds.maxX, v[i]);
            bounds.minY = std::min(bounds.minY, v[i + 1]);
            bounds.maxY = std::max(bounds.maxY, v[i + 1]);
        }
    };
    // Goes by the draw order, so a slot taken out of that list is not measured.
    for (const Slot* slot : drawOrder_) {
        const Attachment* attachment = slot->attachment();
        if (!attachment) continue;
        switch (attachment->type()) {
            case AttachmentType::Region: {
                float quad[RegionAttachment::kVertexFloats];
                static_cast<const RegionAttachment*>(attachment)->computeWorldVertices(slot->bone(), quad);
                add(quad, RegionAttachment::kVertexFloats);
                break;
            }
            case AttachmentType::Mesh:
                // The scratch list is a member so that its memory is reused between calls; this
                // const method therefore still writes to the skeleton.
                static_cast<const MeshAttachment*>(attachment)->computeWorldVertices(*slot, scratchVertices_);
                add(scratchVertices_.data(), scratchVertices_.size());
                break;
            case AttachmentType::SkinnedMesh:
                static_cast<const SkinnedMeshAttachment*>(attachment)->computeWorldVertices(*slot, scratchVertices_);
                add(scratchVertices_.data(), scratchVertices_.size());
                break;
            case AttachmentType::BoundingBox:
                break;
        }
    }
    return bounds;
}

}  // namespace skeleton
