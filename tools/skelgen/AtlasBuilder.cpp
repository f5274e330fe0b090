// Shelf packing of regions, left to right in rows, one pixel apart. One thread.
#include "AtlasBuilder.h"

#include <algorithm>

#include "engine/renderer/PngWriter.h"

namespace skelgen {

namespace {

// A steady colour per region name, never transparent.
void colourOf(const std::string& name, uint8_t rgba[4]) {
    // The hash depends on nothing but the bytes of the name and wraps at 32 bits, so a region
    // keeps its colour across runs, machines and pages.
    uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    // Each channel takes seven other bits of the hash and lands in 64 to 191. Even the halved rim
    // colour stays at 32 or more, apart from the zeroed background.
    rgba[0] = static_cast<uint8_t>(64 + (h & 0x7f));
    rgba[1] = static_cast<uint8_t>(64 + ((h >> 8) & 0x7f));
    rgba[2] = static_cast<uint8_t>(64 + ((h >> 16) & 0x7f));
    rgba[3] = 255;
}

}  // namespace

void AtlasBuilder::page(const std::string& name, int width, int height, int declaredWidth, int declaredHeight) {
    // Each declared side falls back on its own: 0 means the same as the image.
    _pages.push_back({name, width, height, declaredWidth ? declaredWidth : width,
                      declaredHeight ? declaredHeight : height, {}});
}

void AtlasBuilder::region(const std::string& name, int width, int height, bool rotate, int trim) {
    // Regions may be added without any page; they then go on a default one.
    if (_pages.empty()) page("page.png", 256, 256);
    _pages.back().regions.push_back({name, width, height, trim, rotate});
}

// Lays out afresh on each call and changes nothing in the builder. After a false return the
// outputs may hold the part finished so far.
bool AtlasBuilder::build(std::string& atlas, std::vector<std::pair<std::string, std::vector<uint8_t>>>& pages,
                         std::string& error) const {
    atlas.clear();
    pages.clear();
    for (const Page& page : _pages) {
        atlas += "\n" + page.name + "\nsize: " + std::to_string(page.declaredWidth) + "," +
                 std::to_string(page.declaredHeight) + "\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";
        std::vector<uint8_t> pixels(static_cast<size_t>(page.width) * static_cast<size_t>(page.height) * 4, 0);
        // Starting at 1 leaves a clear pixel at the left and top edges.
        int x = 1, y = 1, rowHeight = 0;
        for (const Region& r : page.regions) {
            const int packedWidth = r.width - 2 * r.trim, packedHeight = r.height - 2 * r.trim;
            const int spanX = r.rotate ? packedHeight : packedWidth;
            const int spanY = r.rotate ? packedWidth : packedHeight;
            // The extra 1 keeps the right edge clear. On a 256-pixel page at x = 200, a span of 60
            // needs 261, so the region starts a new row below the tallest one of this row.
            if (x + spanX + 1 > page.width) {
                x = 1;
                y += rowHeight + 1;
                rowHeight = 0;
            }
            // Checked again after the wrap, since a region can be too wide for an empty row: 254
            // pixels fit a 256-pixel page, 255 do not. This also keeps the pixel loop inside the
            // buffer.
            if (packedWidth <= 0 || packedHeight <= 0 || x + spanX + 1 > page.width || y + spanY + 1 > page.height) {
                error = "region " + r.name + " does not fit page " + page.name;
                return false;
            }
            uint8_t colour[4];
            colourOf(r.name, colour);
            for (int py = y; py < y + spanY; ++py)
                for (int px = x; px < x + spanX; ++px) {
                    uint8_t* p = &pixels[(static_cast<size_t>(py) * static_cast<size_t>(page.width) + static_cast<size_t>(px)) * 4];
                    // A darker rim shows where each region ends.
                    const bool rim = py == y || px == x || py == y + spanY - 1 || px == x + spanX - 1;
                    for (int c = 0; c < 3; ++c) p[c] = rim ? static_cast<uint8_t>(colour[c] / 2) : colour[c];
                    p[3] = colour[3];
                }
            // The size is written unrotated: a 40x20 region turned a quarter covers 20x40 pixels
            // but is listed as 40, 20.
            atlas += r.name + "\n  rotate: " + (r.rotate ? "true" : "false") + "\n  xy: " + std::to_string(x) + ", " +
                     std::to_string(y) + "\n  size: " + std::to_string(packedWidth) + ", " + std::to_string(packedHeight) +
                     "\n  orig: " + std::to_string(r.width) + ", " + std::to_string(r.height) + "\n  offset: " +
                     std::to_string(r.trim) + ", " + std::to_string(r.trim) + "\n  index: -1\n";
            x += spanX + 1;
            rowHeight = std::max(rowHeight, spanY);
        }
        // The image uses the real size, while the text above gives the declared one.
        std::vector<uint8_t> png = engine::encodePng(page.width, page.height, pixels);
        if (png.empty()) {
            error = "cannot encode page " + page.name;
            return false;
        }
        pages.emplace_back(page.name, std::move(png));
    }
    return true;
}

}  // namespace skelgen
