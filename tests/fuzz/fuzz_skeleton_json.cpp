// Fuzz target: skeleton JSON as the skeleton cache reads it, over a small atlas of three
// regions; a skeleton that reads is posed in its setup pose and by every animation.
#include <cmath>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "skeleton/SkeletonJsonReader.h"
#include "skeleton/Animation.h"
#include "skeleton/Atlas.h"
#include "skeleton/AtlasAttachmentLoader.h"
#include "skeleton/Skeleton.h"

namespace {
const char kAtlas[] =
    "page.png\nsize: 64,64\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
    "a\n  rotate: false\n  xy: 0, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n  index: -1\n"
    "b\n  rotate: true\n  xy: 16, 0\n  size: 8, 16\n  orig: 8, 16\n  offset: 0, 0\n  index: -1\n"
    "head\n  rotate: false\n  xy: 0, 16\n  size: 32, 32\n  orig: 40, 40\n  offset: 4, 4\n  index: -1\n";

class NoTextures : public skeleton::TextureLoader {
public:
    void load(skeleton::AtlasPage&, const std::string&) override {}
    void unload(skeleton::AtlasPage&) override {}
};
}  // namespace

VALDOR_FUZZ_TARGET(skeleton_json) {
    static NoTextures textures;
    static std::unique_ptr<skeleton::Atlas> atlas = skeleton::Atlas::create(kAtlas, sizeof kAtlas - 1, "", &textures);
    skeleton::AtlasAttachmentLoader loader(*atlas);
    const std::string text(reinterpret_cast<const char*>(data), size);  // zero-terminated
    std::unique_ptr<skeleton::SkeletonData> read = SkeletonJsonReader::read(text.c_str(), 1.0f, loader);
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
