// Textures by key. No GPU exists here: a texture keeps its decoded pixels and size.
// The cache retains each texture until its key is removed. Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {

class Image;

class Texture2D : public Ref {
public:
    static Texture2D* createWithImage(Image* image);
    int getPixelsWide() const { return _width; }
    int getPixelsHigh() const { return _height; }
    const std::vector<uint8_t>& getPixels() const { return _pixels; }

private:
    Texture2D() = default;
    int _width = 0;
    int _height = 0;
    std::vector<uint8_t> _pixels;
};

class TextureCache {
public:
    static TextureCache* getInstance();

    // Adds (or replaces) the texture made from `image` under `key`; returns it.
    Texture2D* addImage(Image* image, const std::string& key);
    // The texture under `key`; when none is cached, a PNG file of that name found through
    // the search paths is decoded and cached. Null when neither exists.
    Texture2D* addImage(const std::string& key);
    Texture2D* getTextureForKey(const std::string& key) const;
    void removeTextureForKey(const std::string& key);
    void removeAllTextures();
    size_t getTextureCount() const { return _textures.size(); }
    std::vector<std::string> getKeys() const;

private:
    std::map<std::string, Texture2D*> _textures;  // each retained
};

}  // namespace engine
