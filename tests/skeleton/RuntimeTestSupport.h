// Builds small skeleton data by hand for the runtime tests, so that posing and playing
// are checked without the JSON reader. Test thread only.
#pragma once

#include <memory>
#include <string>

#include "skeleton/Animation.h"
#include "skeleton/RegionAttachment.h"
#include "skeleton/SkeletonData.h"

// Each method appends to one SkeletonData and returns a reference for further changes. The objects
// are held by unique_ptr, so these references survive later additions and last as long as the
// data. Order matters: a parent must be added before its children, a bone before its slots, and a
// slot before its regions, because each is looked up by name at the call.
struct DataBuilder {
    std::unique_ptr<skeleton::SkeletonData> data = std::make_unique<skeleton::SkeletonData>();

    skeleton::BoneData& bone(const char* name, const char* parent, float x = 0, float y = 0, float rotation = 0,
                             float length = 0) {
        auto b = std::make_unique<skeleton::BoneData>(name, parent ? data->findBone(parent) : nullptr);
        b->x = x;
        b->y = y;
        b->rotation = rotation;
        b->length = length;
        data->bones.push_back(std::move(b));
        return *data->bones.back();
    }
    skeleton::SlotData& slot(const char* name, const char* bone, const char* attachment = "") {
        data->slots.push_back(std::make_unique<skeleton::SlotData>(name, *data->findBone(bone)));
        data->slots.back()->attachmentName = attachment;
        return *data->slots.back();
    }
    // The skin is made on first use, so data without regions has no default skin.
    skeleton::Skin& defaultSkin() {
        if (!data->defaultSkin) {
            data->skins.push_back(std::make_unique<skeleton::Skin>("default"));
            data->defaultSkin = data->skins.back().get();
        }
        return *data->defaultSkin;
    }
    skeleton::RegionAttachment& region(const char* slot, const char* name, float width, float height) {
        auto r = std::make_unique<skeleton::RegionAttachment>(name);
        r->width = width;
        r->height = height;
        // The offsets are computed from the size, so this must follow width and height, and be
        // called again if a caller changes them.
        r->updateOffset();
        skeleton::RegionAttachment& ref = *r;
        defaultSkin().addAttachment(data->findSlotIndex(slot), name, std::move(r));
        return ref;
    }
    skeleton::Animation& animation(const char* name, float duration) {
        data->animations.push_back(std::make_unique<skeleton::Animation>(name, 4));
        data->animations.back()->duration = duration;
        return *data->animations.back();
    }
};
