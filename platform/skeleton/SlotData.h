// Setup data of one slot: the bone it follows, its colour, setup attachment and blend mode.
// Owned by SkeletonData; read-only once built. Any thread.
#pragma once

#include <string>

#include "skeleton/BoneData.h"

namespace skeleton {

enum class BlendMode { Normal = 0, Additive = 1, Multiply = 2, Screen = 3 };

struct SlotData {
    SlotData(std::string slotName, const BoneData& bone) : name(std::move(slotName)), boneData(&bone) {}

    std::string name;
    const BoneData* boneData;
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;
    std::string attachmentName;  // empty: no setup attachment
    BlendMode blendMode = BlendMode::Normal;
};

}  // namespace skeleton
