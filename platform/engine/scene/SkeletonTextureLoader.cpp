// Page textures for skeleton atlases, from the texture cache. Each page holds one count
// of its texture. Main thread only.
#include "engine/scene/SkeletonTextureLoader.h"

#include "engine/base/Log.h"
#include "engine/io/TextureCache.h"
#include "skeleton/Atlas.h"

namespace engine {

SkeletonTextureLoader* SkeletonTextureLoader::getInstance() {
    static SkeletonTextureLoader loader;
    return &loader;
}

void SkeletonTextureLoader::load(skeleton::AtlasPage& page, const std::string& path) {
    Texture2D* texture = TextureCache::getInstance()->addImage(path);
    if (!texture) {
        engine::log(engine::LogLevel::Warn, "skeleton", "no texture for atlas page %s", path.c_str());
        return;
    }
    texture->retain();
    page.rendererObject = texture;
    // Regions are measured against the real image, whatever size the atlas states.
    page.width = texture->getPixelsWide();
    page.height = texture->getPixelsHigh();
}

void SkeletonTextureLoader::unload(skeleton::AtlasPage& page) {
    if (auto* texture = static_cast<Texture2D*>(page.rendererObject)) texture->release();
    page.rendererObject = nullptr;
}

}  // namespace engine
