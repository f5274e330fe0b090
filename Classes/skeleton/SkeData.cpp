// One cached skeleton. Main thread only.
#include "skeleton/SkeData.h"

#include "engine/io/TextureCache.h"

SkeData::~SkeData() {
    skeletonData.reset();
    atlas.reset();
    for (auto it = textureKeys.rbegin(); it != textureKeys.rend(); ++it)
        engine::TextureCache::getInstance()->removeTextureForKey(*it);
}
