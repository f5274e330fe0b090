// The texture atlas of a skeleton, read from the editor's text atlas format: pages
// (images) and the named regions cut from them. The atlas owns its pages and regions;
// page textures belong to the TextureLoader, which must outlive the atlas. Main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "skeleton/TextureLoader.h"

namespace skeleton {

class Atlas;

enum class AtlasFormat { Unknown, Alpha, Intensity, LuminanceAlpha, RGB565, RGBA4444, RGB888, RGBA8888 };
enum class AtlasFilter {
    Unknown, Nearest, Linear, MipMap, MipMapNearestNearest, MipMapLinearNearest,
    MipMapNearestLinear, MipMapLinearLinear
};
enum class AtlasWrap { MirroredRepeat, ClampToEdge, Repeat };

struct AtlasPage {
    const Atlas* atlas = nullptr;
    std::string name;
    int width = 0;
    int height = 0;
    AtlasFormat format = AtlasFormat::RGBA8888;
    AtlasFilter minFilter = AtlasFilter::Nearest;
    AtlasFilter magFilter = AtlasFilter::Nearest;
    AtlasWrap uWrap = AtlasWrap::ClampToEdge;
    AtlasWrap vWrap = AtlasWrap::ClampToEdge;
    bool pma = false;  // the image's colours are premultiplied by alpha ("pma: true")
    void* rendererObject = nullptr;  // the texture, set by the TextureLoader
};

struct AtlasRegion {
    std::string name;
    const AtlasPage* page = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    float u = 0, v = 0, u2 = 0, v2 = 0;
    int offsetX = 0, offsetY = 0;
    int originalWidth = 0, originalHeight = 0;
    int index = -1;
    bool rotate = false;  // stored turned by 90 degrees in the page
    std::vector<int> splits;
    std::vector<int> pads;
};

class Atlas {
public:
    // Reads `length` bytes of atlas text. Page textures are asked of `loader` (may be null:
    // no textures) under `dir` followed by the page name. Returns null, with a reason in
    // `error` when given, for text that is not an atlas.
    static std::unique_ptr<Atlas> create(const char* text, size_t length, const std::string& dir,
                                         TextureLoader* loader, void* rendererObject = nullptr,
                                         std::string* error = nullptr);
    // Reads the atlas file at `path`; the directory of `path` is the page directory.
    static std::unique_ptr<Atlas> createFromFile(const std::string& path, TextureLoader* loader,
                                                 void* rendererObject = nullptr,
                                                 std::string* error = nullptr);
    ~Atlas();
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    // The first region of that name, or null.
    const AtlasRegion* findRegion(std::string_view name) const;

    const std::vector<std::unique_ptr<AtlasPage>>& pages() const { return pages_; }
    const std::vector<std::unique_ptr<AtlasRegion>>& regions() const { return regions_; }
    void* rendererObject() const { return rendererObject_; }

private:
    Atlas(TextureLoader* loader, void* rendererObject) : loader_(loader), rendererObject_(rendererObject) {}
    bool parse(std::string_view text, const std::string& dir, std::string* error);

    TextureLoader* loader_;
    void* rendererObject_;
    std::vector<std::unique_ptr<AtlasPage>> pages_;
    std::vector<std::unique_ptr<AtlasRegion>> regions_;
};

}  // namespace skeleton
