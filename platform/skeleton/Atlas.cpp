// Reads the text atlas format line by line: a page name after a blank line (or at the
// start), its unindented "key: value" lines, then regions, each a name followed by
// indented "key: value" lines. Main thread.
#include "skeleton/Atlas.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace skeleton {

namespace {

// Turns atlas text into pages and regions in one pass over the lines, driven by a three-state
// machine in parse(). Both create functions end in that pass, and when it fails the half-built
// atlas is destroyed, which hands its pages to the loader's unload. A page's texture is requested
// once its header lines are over, and the UVs of its regions are computed when the page closes, so
// they use the final page size. The string helpers return views into the caller's text, which must
// stay alive while they are used.
std::string_view trim(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    size_t e = s.size();
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// Splits "key: a, b, c" into the key and up to four trimmed values.
bool splitProperty(std::string_view line, std::string_view& key, std::vector<std::string_view>& values) {
    // Only the first colon separates key from values; later ones stay inside the values.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    key = trim(line.substr(0, colon));
    values.clear();
    std::string_view rest = line.substr(colon + 1);
    // Even an empty remainder pushes one empty value, so values[0] exists whenever this returns
    // true, and parse() relies on that. "xy: 2, 4" gives the key "xy" with the values "2" and "4".
    while (true) {
        size_t comma = rest.find(',');
        values.push_back(trim(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    return true;
}

// A number held within the int range.
int toInt(std::string_view s) {
    // strtol needs a terminated string, which a view does not promise, hence the copy. Text that
    // does not start with a number gives 0, and "12px" gives 12.
    std::string copy(s);
    long value = std::strtol(copy.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

AtlasFormat toFormat(std::string_view s) {
    static const std::pair<const char*, AtlasFormat> kNames[] = {
        {"Alpha", AtlasFormat::Alpha}, {"Intensity", AtlasFormat::Intensity},
        {"LuminanceAlpha", AtlasFormat::LuminanceAlpha}, {"RGB565", AtlasFormat::RGB565},
        {"RGBA4444", AtlasFormat::RGBA4444}, {"RGB888", AtlasFormat::RGB888},
        {"RGBA8888", AtlasFormat::RGBA8888}};
    for (const auto& n : kNames)
        if (s == n.first) return n.second;
    // Names match exactly, case included; an unlisted one is recorded as Unknown and does not stop
    // the parse.
    return AtlasFormat::Unknown;
}

AtlasFilter toFilter(std::string_view s) {
    static const std::pair<const char*, AtlasFilter> kNames[] = {
        {"Nearest", AtlasFilter::Nearest}, {"Linear", AtlasFilter::Linear},
        {"MipMap", AtlasFilter::MipMap}, {"MipMapNearestNearest", AtlasFilter::MipMapNearestNearest},
        {"MipMapLinearNearest", AtlasFilter::MipMapLinearNearest},
        {"MipMapNearestLinear", AtlasFilter::MipMapNearestLinear},
        {"MipMapLinearLinear", AtlasFilter::MipMapLinearLinear}};
    for (const auto& n : kNames)
        if (s == n.first) return n.second;
    return AtlasFilter::Unknown;
}

// Decides where a page header ends: an unindented line with any other key is taken as the first
// region's name.
bool isPageKey(std::string_view key) {
    return key == "size" || key == "format" || key == "filter" || key == "repeat" || key == "pma";
}

void finishRegion(AtlasRegion& region) {
    const AtlasPage& page = *region.page;
    float w = static_cast<float>(page.width), h = static_cast<float>(page.height);
    // Edges are summed in floating point: atlas numbers may lie anywhere in the int range.
    float x = static_cast<float>(region.x), y = static_cast<float>(region.y);
    // A rotated region lies on its side in the page, so its height runs along x. A 30 by 10 region
    // at 0,0 of a 100 by 100 page gets u2 = 0.1 and v2 = 0.3 when rotated.
    float spanX = static_cast<float>(region.rotate ? region.height : region.width);
    float spanY = static_cast<float>(region.rotate ? region.width : region.height);
    // A page whose size is still zero gives zero UVs instead of a division by zero.
    region.u = w > 0 ? x / w : 0.0f;
    region.v = h > 0 ? y / h : 0.0f;
    region.u2 = w > 0 ? (x + spanX) / w : 0.0f;
    region.v2 = h > 0 ? (y + spanY) / h : 0.0f;
    // Both still zero means no original size was given, so the region counts as untrimmed.
    if (region.originalWidth == 0 && region.originalHeight == 0) {
        region.originalWidth = region.width;
        region.originalHeight = region.height;
    }
}

}  // namespace

std::unique_ptr<Atlas> Atlas::create(const char* text, size_t length, const std::string& dir,
                                     TextureLoader* loader, void* rendererObject, std::string* error) {
    std::unique_ptr<Atlas> atlas(new Atlas(loader, rendererObject));
    // Null text is read as empty text, which succeeds with an atlas of no pages.
    if (!atlas->parse(std::string_view(text ? text : "", text ? length : 0), dir, error)) return nullptr;
    return atlas;
}

std::unique_ptr<Atlas> Atlas::createFromFile(const std::string& path, TextureLoader* loader,
                                             void* rendererObject, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return nullptr;
    }
    std::ostringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    size_t slash = path.find_last_of('/');
    // The slash is kept: "ui/hero.atlas" gives "ui/". A bare file name gives an empty directory,
    // and page names are then passed to the loader unprefixed.
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return create(text.data(), text.size(), dir, loader, rendererObject, error);
}

Atlas::~Atlas() {
    if (!loader_) return;
    for (auto& page : pages_) loader_->unload(*page);
}

const AtlasRegion* Atlas::findRegion(std::string_view name) const {
    // Region names often share their start; the last character rules most out at once.
    for (const auto& region : regions_) {
        const std::string& n = region->name;
        // The empty check comes before back(), which is undefined on an empty string; equal sizes
        // mean it covers both names.
        if (n.size() == name.size() && (name.empty() || n.back() == name.back()) && n == name) return region.get();
    }
    return nullptr;
}

bool Atlas::parse(std::string_view text, const std::string& dir, std::string* error) {
    enum class State { ExpectPage, PageProperties, Regions };
    State state = State::ExpectPage;
    AtlasPage* page = nullptr;
    AtlasRegion* region = nullptr;
    // Index of the current page's first region, so that finishPage() computes UVs for that page's
    // regions alone.
    size_t pageRegionsStart = 0;
    std::string_view key;
    std::vector<std::string_view> values;

    // Textures are asked for once the page's own lines are read, so that region UVs use
    // whatever size the loader reports.
    auto finishPageHeader = [&]() {
        if (loader_) {
            std::string path = dir;
            if (!path.empty() && path.back() != '/') path += '/';
            path += page->name;
            loader_->load(*page, path);
        }
    };
    auto finishPage = [&]() {
        if (!page) return;
        // A page without region lines never left its header state, so its texture has not been
        // requested yet.
        if (state == State::PageProperties) finishPageHeader();
        for (size_t i = pageRegionsStart; i < regions_.size(); ++i) finishRegion(*regions_[i]);
        page = nullptr;
        region = nullptr;
    };
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };

    size_t pos = 0;
    // The bound includes text.size(), so text ending in a newline yields one last empty line,
    // which closes the page like any blank line.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        std::string_view line = trim(raw);
        // Taken from the raw line, since trimming removes the indentation that tells properties
        // from names.
        bool indented = !raw.empty() && (raw[0] == ' ' || raw[0] == '\t');

        if (line.empty()) {
            finishPage();
            state = State::ExpectPage;
            continue;
        }
        if (state == State::ExpectPage) {
            auto newPage = std::make_unique<AtlasPage>();
            newPage->atlas = this;
            newPage->name = std::string(line);
            page = newPage.get();
            pages_.push_back(std::move(newPage));
            pageRegionsStart = regions_.size();
            state = State::PageProperties;
            continue;
        }
        // A known key with too few values is skipped and leaves the page's defaults in place.
        if (state == State::PageProperties && !indented && splitProperty(line, key, values) && isPageKey(key)) {
            if (key == "size" && values.size() >= 2) {
                page->width = toInt(values[0]);
                page->height = toInt(values[1]);
            } else if (key == "format") {
                page->format = toFormat(values[0]);
            } else if (key == "filter" && values.size() >= 2) {
                page->minFilter = toFilter(values[0]);
                page->magFilter = toFilter(values[1]);
            } else if (key == "repeat") {
                std::string_view d = values[0];
                // Any value other than x, y or xy clamps both axes.
                page->uWrap = (d == "x" || d == "xy") ? AtlasWrap::Repeat : AtlasWrap::ClampToEdge;
                page->vWrap = (d == "y" || d == "xy") ? AtlasWrap::Repeat : AtlasWrap::ClampToEdge;
            } else if (key == "pma") {
                page->pma = values[0] == "true";
            }
            continue;
        }
        // The first line that is not a page property ends the header, and the same line then goes
        // on to be read as a region line below.
        if (state == State::PageProperties) {
            finishPageHeader();
            state = State::Regions;
        }
        if (!indented) {
            auto newRegion = std::make_unique<AtlasRegion>();
            newRegion->name = std::string(line);
            newRegion->page = page;
            // The raw pointer stays valid as regions_ grows, because the vector moves the owning
            // pointers and not the regions.
            region = newRegion.get();
            regions_.push_back(std::move(newRegion));
            continue;
        }
        if (!region) return fail("region property before any region: " + std::string(line));
        if (!splitProperty(line, key, values)) return fail("bad region line: " + std::string(line));
        auto pair = [&](int& a, int& b) {
            if (values.size() < 2) return false;
            a = toInt(values[0]);
            b = toInt(values[1]);
            return true;
        };
        bool ok = true;
        // Keys not listed here are ignored; the parse fails only when a two-number property has
        // fewer than two values.
        if (key == "rotate") {
            region->rotate = values[0] == "true";
        } else if (key == "xy") {
            ok = pair(region->x, region->y);
        } else if (key == "size") {
            ok = pair(region->width, region->height);
        } else if (key == "orig") {
            ok = pair(region->originalWidth, region->originalHeight);
        } else if (key == "offset") {
            ok = pair(region->offsetX, region->offsetY);
        } else if (key == "index") {
            region->index = toInt(values[0]);
        } else if (key == "split" || key == "pad") {
            std::vector<int>& target = key == "split" ? region->splits : region->pads;
            // A repeated key replaces the earlier list instead of extending it.
            target.clear();
            for (auto v : values) target.push_back(toInt(v));
        }
        if (!ok) return fail("bad region line: " + std::string(line));
    }
    // Closes the last page when the text does not end in a newline; does nothing if a blank line
    // already closed it.
    finishPage();
    return true;
}

}  // namespace skeleton
