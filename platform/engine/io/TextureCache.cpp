// Textures by key. Main thread only.
#include "engine/io/TextureCache.h"

#include "engine/io/FileUtils.h"
#include "engine/io/Image.h"

namespace engine {

// Builds textures from decoded images and keeps them in one process-wide map that holds a
// reference on each. Loading by key looks in the map first, then reads and decodes the file and
// passes the image to the other addImage, which builds and stores the texture. A texture copies
// the image's pixels, so the image may be released right after.
Texture2D* Texture2D::createWithImage(Image* image) {
    if (!image) return nullptr;
    Texture2D* texture = new Texture2D();
    texture->_width = image->getWidth();
    texture->_height = image->getHeight();
    texture->_pixels = image->getData();
    texture->autorelease();
    return texture;
}

TextureCache* TextureCache::getInstance() {
    // Lives for the process: a static destroyed at exit would drop its textures without
    // releasing them, while skeleton data that names them may still be about.
    static TextureCache* const cache = new TextureCache();
    return cache;
}

Texture2D* TextureCache::addImage(Image* image, const std::string& key) {
    Texture2D* texture = Texture2D::createWithImage(image);
    if (!texture) return nullptr;
    // The texture is already set to autorelease; this reference is what keeps it while it is in
    // the map.
    texture->retain();
    auto it = _textures.find(key);
    if (it != _textures.end()) {
        // Whoever still uses the replaced texture must hold a reference of their own.
        it->second->release();
        it->second = texture;
    } else {
        _textures[key] = texture;
    }
    return texture;
}

Texture2D* TextureCache::addImage(const std::string& key) {
    if (Texture2D* cached = getTextureForKey(key)) return cached;
    std::vector<uint8_t> bytes = FileUtils::getInstance()->getDataFromFile(key);
    if (bytes.empty()) return nullptr;
    Image* image = new Image();
    Texture2D* texture = image->initWithImageData(bytes.data(), bytes.size()) ? addImage(image, key) : nullptr;
    // Reached after a failed decode too, which leaves no entry under the key.
    image->release();
    return texture;
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const {
    auto it = _textures.find(key);
    return it == _textures.end() ? nullptr : it->second;
}

void TextureCache::removeTextureForKey(const std::string& key) {
    auto it = _textures.find(key);
    if (it == _textures.end()) return;
    it->second->release();
    _textures.erase(it);
}

void TextureCache::removeAllTextures() {
    for (auto& kv : _textures) kv.second->release();
    _textures.clear();
}

// The keys are copies in sorted order, so a caller may remove textures while looping over them.
std::vector<std::string> TextureCache::getKeys() const {
    std::vector<std::string> keys;
    for (const auto& kv : _textures) keys.push_back(kv.first);
    return keys;
}

}  // namespace engine
