// A texture loader for the fuzz targets: pages get no texture and keep the sizes their
// atlas text declares. Used on the fuzzing thread.
#pragma once

#include <string>

#include "skeleton/TextureLoader.h"

namespace fuzz {

class NoTextures : public skeleton::TextureLoader {
public:
    void load(skeleton::AtlasPage&, const std::string&) override {}
    void unload(skeleton::AtlasPage&) override {}
};

}  // namespace fuzz
