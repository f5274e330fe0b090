// Fuzz target: atlas text, as the skeleton cache reads it from a packaged skeleton.
#include "FuzzTarget.h"
#include "NoTextures.h"
#include "skeleton/Atlas.h"

VALDOR_FUZZ_TARGET(atlas) {
    fuzz::NoTextures textures;
    std::string error;
    std::unique_ptr<skeleton::Atlas> atlas =
        skeleton::Atlas::create(reinterpret_cast<const char*>(data), size, "dir/", &textures, nullptr, &error);
}
