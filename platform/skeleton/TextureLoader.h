// The hook through which an atlas obtains and gives back its page textures.
// The engine side implements it over its texture cache; the atlas calls it on the thread
// that creates or destroys the atlas (the main thread in this system).
#pragma once

#include <string>

namespace skeleton {

struct AtlasPage;

class TextureLoader {
public:
    virtual ~TextureLoader() = default;
    // `path` is the atlas directory followed by the page name. The loader stores its
    // texture in page.rendererObject and may correct page.width/height to the real size,
    // which the page's region coordinates are then measured against.
    virtual void load(AtlasPage& page, const std::string& path) = 0;
    virtual void unload(AtlasPage& page) = 0;
};

}  // namespace skeleton
