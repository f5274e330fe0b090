// Fuzz target: skeleton JSON as the skeleton cache reads it, over an atlas with the regions
// the seeds name; a skeleton that reads is posed in its setup pose and by every animation.
#include <cmath>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "NoTextures.h"
#include "skeleton/SkeletonJsonReader.h"
#include "skeleton/Animation.h"
#include "skeleton/Atlas.h"
#include "skeleton/AtlasAttachmentLoader.h"
#include "skeleton/Skeleton.h"

namespace {
// One page with a region of every name the seeds use (the demo's hero and the generator's
// exports), some rotated, some with whitespace stripped.
std::string atlasText() {
    static const char* const kNames[] = {
        "a", "b", "head", "arm", "body", "eye", "eyes", "eyes_closed", "flash", "foot", "front_fist",
        "front_foot", "front_shin", "front_thigh", "front_upper_arm", "green/arm", "green/head",
        "green/leg", "green/torso", "gun", "jaw", "neck", "rear_fist", "rear_foot", "rear_shin",
        "rear_thigh", "rear_upper_arm", "red/arm", "red/head", "red/leg", "red/torso", "right_arm",
        "shadow", "shin", "tail", "thigh", "torso"};
    std::string text = "page.png\nsize: 256,256\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";
    int i = 0;
    for (const char* name : kNames) {
        const int x = (i % 8) * 32, y = (i / 8) * 32;
        text += std::string(name) + "\n  rotate: " + (i % 3 == 1 ? "true" : "false") + "\n  xy: " +
                std::to_string(x) + ", " + std::to_string(y) + "\n  size: 24, 30\n  orig: " +
                (i % 4 == 2 ? "32, 32\n  offset: 4, 1" : "24, 30\n  offset: 0, 0") + "\n  index: -1\n";
        ++i;
    }
    return text;
}
}  // namespace

VALDOR_FUZZ_TARGET(skeleton_json) {
    static fuzz::NoTextures textures;
    static const std::string text = atlasText();
    static std::unique_ptr<skeleton::Atlas> atlas = skeleton::Atlas::create(text.data(), text.size(), "", &textures);
    skeleton::AtlasAttachmentLoader loader(*atlas);
    const std::string json(reinterpret_cast<const char*>(data), size);  // zero-terminated
    std::unique_ptr<skeleton::SkeletonData> read = SkeletonJsonReader::read(json.c_str(), 1.0f, loader);
    if (!read) return;
    skeleton::Skeleton pose(*read);
    pose.setToSetupPose();
    pose.updateWorldTransform();
    for (const auto& animation : read->animations) {
        if (!std::isfinite(animation->duration)) continue;
        for (float time : {0.0f, animation->duration * 0.5f, animation->duration}) {
            std::vector<const skeleton::Event*> events;
            animation->apply(pose, 0.0f, time, false, &events);
            animation->apply(pose, time, time + 0.25f, true, nullptr);
        }
        pose.updateWorldTransform();
    }
}
