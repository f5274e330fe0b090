// Lays out named regions on atlas pages and writes both the atlas text and the page
// images, each region filled with a colour of its own. Owns what it lays out; one thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace skelgen {

class AtlasBuilder {
public:
    // Starts a page of width x height pixels. The "size:" line says declaredWidth x
    // declaredHeight when given (exporters have written sizes that differ from the image).
    void page(const std::string& name, int width, int height, int declaredWidth = 0, int declaredHeight = 0);
    // A region on the current page. A rotated region lies on the page turned a quarter,
    // so it spans its height along x. `trim` pixels cut from every side are kept in the
    // original size and the offset, as an exporter that strips whitespace writes them.
    void region(const std::string& name, int width, int height, bool rotate = false, int trim = 0);

    // The atlas text and the page images (page name, PNG bytes). False, with the reason,
    // when a region does not fit its page or an image cannot be encoded.
    bool build(std::string& atlas, std::vector<std::pair<std::string, std::vector<uint8_t>>>& pages,
               std::string& error) const;

private:
    struct Region {
        std::string name;
        int width, height, trim;
        bool rotate;
    };
    struct Page {
        std::string name;
        int width, height, declaredWidth, declaredHeight;
        std::vector<Region> regions;
    };
    std::vector<Page> _pages;
};

}  // namespace skelgen
