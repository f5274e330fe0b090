// Gives skeleton atlases their page textures from the engine's texture cache: the page
// path (atlas directory + page name) is the texture key. One loader for the process,
// outliving every atlas. Main thread only.
#pragma once

#include "skeleton/TextureLoader.h"

namespace engine {

class SkeletonTextureLoader : public skeleton::TextureLoader {
public:
    static SkeletonTextureLoader* getInstance();
    void load(skeleton::AtlasPage& page, const std::string& path) override;
    void unload(skeleton::AtlasPage& page) override;
};

}  // namespace engine
