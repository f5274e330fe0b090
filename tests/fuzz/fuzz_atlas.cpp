// Fuzz target: atlas text, as the skeleton cache reads it from a packaged skeleton.
#include "FuzzTarget.h"
#include "skeleton/Atlas.h"

namespace {
// Pages get no texture; the reader keeps the sizes the text declares.
class NoTextures : public skeleton::TextureLoader {
public:
    void load(skeleton::AtlasPage&, const std::string&) override {}
    void unload(skeleton::AtlasPage&) override {}
};
}  // namespace

VALDOR_FUZZ_TARGET(atlas) {
    NoTextures textures;
    std::string error;
    std::unique_ptr<skeleton::Atlas> atlas =
        skeleton::Atlas::create(reinterpret_cast<const char*>(data), size, "dir/", &textures, nullptr, &error);
}
