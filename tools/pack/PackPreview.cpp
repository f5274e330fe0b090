// `valdor-pack preview SKE ANIMATION OUT.png [--time T | --sheet COUNT] [--size WxH]
// [--skin NAME]`. Each picture frames the skeleton's bounds (for a sheet, the bounds of
// all its poses, so the cells compare) over a checkerboard that shows transparency; a
// sheet writes each pose's time under it. Single-threaded.
#include "PackPreview.h"

#include <GLES2/gl2.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "SkeletonCache.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/io/FileUtils.h"
#include "engine/renderer/Affine.h"
#include "engine/renderer/HeadlessContext.h"
#include "engine/renderer/PngWriter.h"
#include "engine/renderer/Renderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SkeletonAnimation.h"

namespace pack {

namespace {

// Turns a command line into one PNG by posing a skeleton one or more times and drawing all poses
// as cells of a single scene. The arguments and picture size are checked first, then a temporary
// folder presents the file to the skeleton cache, and only then is the headless renderer started.
// Poses are built in a first pass that also merges their bounds; a second pass places them with
// one common scale and centre. Cleanup runs in order: scene, autorelease pool, cache entry,
// renderer. Bad usage and a renderer that can not start give 2, other failures 1.
const float kMargin = 8.0f;
const float kLabelHeight = 16.0f;
const int kMaxSheet = 1024;
const int kChecker = 8;

int fail(const std::string& message) {
    fprintf(stderr, "valdor-pack: preview: %s\n", message.c_str());
    return 1;
}

int usage() {
    fprintf(stderr,
            "usage: valdor-pack preview SKE ANIMATION OUT.png [--time T | --sheet COUNT] [--size WxH] [--skin NAME]\n");
    return 2;
}

// Queues one plain-coloured rectangle.
void addRect(engine::Renderer& renderer, const engine::Affine& t, float x, float y, float w, float h,
             const uint8_t rgba[4]) {
    // The corners go round the rectangle from (x, y), so the indices 0, 1, 2 and 2, 3, 0 make two
    // triangles that share the diagonal. Each corner goes through `t` by itself, so a turned or
    // scaled node still draws correctly.
    const float corners[8] = {x, y, x, y + h, x + w, y + h, x + w, y};
    engine::RenderVertex v[4];
    for (int i = 0; i < 4; ++i) {
        t.apply(corners[2 * i], corners[2 * i + 1], v[i].x, v[i].y);
        v[i].u = v[i].v = 0;
        v[i].r = rgba[0], v[i].g = rgba[1], v[i].b = rgba[2], v[i].a = rgba[3];
    }
    static const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};
    renderer.addTriangles(nullptr, false, engine::BlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, nullptr, 0, v, 4,
                          kQuad, 6);
}

// A width x height checkerboard of two greys.
class Checkerboard : public engine::Node {
public:
    static Checkerboard* create(float width, float height) {
        Checkerboard* node = new Checkerboard();
        node->_width = width;
        node->_height = height;
        node->autorelease();
        return node;
    }
    void draw(engine::Renderer& renderer, const engine::Affine& t) override {
        static const uint8_t kLight[4] = {204, 204, 204, 255}, kDark[4] = {153, 153, 153, 255};
        // The whole area is filled light first, so only the dark squares need drawing over it.
        addRect(renderer, t, 0, 0, _width, _height, kLight);
        // Odd rows start one square in, and x steps by two, which staggers the dark squares. Those
        // at the far edges are cut to fit: at width 20 the one starting at 16 is 4 wide.
        for (int y = 0; y * kChecker < _height; ++y)
            for (int x = (y & 1); x * kChecker < _width; x += 2)
                addRect(renderer, t, x * kChecker, y * kChecker, std::min<float>(kChecker, _width - x * kChecker),
                        std::min<float>(kChecker, _height - y * kChecker), kDark);
    }

private:
    float _width = 0, _height = 0;
};

// A line of text in a 3x5 pixel font ("0-9", ".", "s"), each font pixel `scale` wide.
class Label : public engine::Node {
public:
    static Label* create(const std::string& text, float scale) {
        Label* node = new Label();
        node->_text = text;
        node->_scale = scale;
        node->autorelease();
        return node;
    }
    // Each character takes three font pixels and one of gap, and the last gap is dropped: "1.25s"
    // at scale 2 is 5 * 4 * 2 - 2 = 38 wide.
    static float widthOf(const std::string& text, float scale) { return text.size() * 4 * scale - scale; }
    void draw(engine::Renderer& renderer, const engine::Affine& t) override {
        static const uint8_t kInk[4] = {20, 20, 20, 255};
        float left = 0;
        for (char c : _text) {
            const char* rows = glyph(c);
            // Glyph rows are stored from the top down while y grows upwards, hence 4 - row. A
            // character without a glyph draws nothing but still takes its place in the line.
            for (int row = 0; row < 5 && rows; ++row)
                for (int col = 0; col < 3; ++col)
                    if (rows[row * 3 + col] == '#')
                        addRect(renderer, t, left + col * _scale, (4 - row) * _scale, _scale, _scale, kInk);
            left += 4 * _scale;
        }
    }

private:
    // Returns 15 characters, five rows of three, with '#' for ink, or null for a character the
    // font lacks. In "............#.." the ink is at index 12, row 4 and column 0, so the point
    // sits at the bottom left.
    static const char* glyph(char c) {
        static const char* const kDigits[10] = {"####.##.##.####", "..#..#..#..#..#", "###..#####..###",
                                                "###..####..####", "#.##.####..#..#", "####..###..####",
                                                "####..####.####", "###..#..#..#..#", "####.#####.####",
                                                "####.####..####"};
        if (c >= '0' && c <= '9') return kDigits[c - '0'];
        if (c == '.') return "............#..";
        if (c == 's') return ".###...#...###.";
        return nullptr;
    }
    std::string _text;
    float _scale = 1;
};

// Accepts "256x128" or "256X128" with nothing after the height. `width` and `height` are written
// only when the whole text is valid, so a failure leaves them as they were.
bool parseSize(const std::string& text, int& width, int& height) {
    char* end = nullptr;
    long w = strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || (*end != 'x' && *end != 'X')) return false;
    const char* rest = end + 1;
    long h = strtol(rest, &end, 10);
    // The shift binds tighter than the comparison, so each side may be 1 to 1048576; the caller
    // applies the tighter limit on the picture as a whole.
    if (end == rest || *end || w < 1 || h < 1 || w > 1 << 20 || h > 1 << 20) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// The folder the skeleton cache reads "ske/<name>" from, linking the file given.
class SkeletonFolder {
public:
    // rmdir removes only empty folders, so the link goes first, then "ske", then the folder around
    // it.
    ~SkeletonFolder() {
        if (!_link.empty()) unlink(_link.c_str());
        if (!_dir.empty()) {
            rmdir((_dir + "/ske").c_str());
            rmdir(_dir.c_str());
        }
    }
    bool make(const std::string& file, std::string& name, std::string& error) {
        char resolved[PATH_MAX];
        // A relative link target would be looked up from the temporary folder and not from the
        // working directory, so the link needs the absolute path.
        if (!realpath(file.c_str(), resolved)) {
            error = file + ": no such file";
            return false;
        }
        char pattern[] = "/tmp/valdor-preview-XXXXXX";
        if (!mkdtemp(pattern)) {
            error = "can not make a temporary folder";
            return false;
        }
        // Stored as soon as the folder exists, so the destructor removes it even when a later step
        // fails.
        _dir = pattern;
        mkdir((_dir + "/ske").c_str(), 0700);
        // The link keeps the file's own last name, which is also handed back for asking the cache:
        // "art/hero.ske" gives "hero.ske".
        size_t slash = file.find_last_of('/');
        name = slash == std::string::npos ? file : file.substr(slash + 1);
        _link = _dir + "/ske/" + name;
        if (symlink(resolved, _link.c_str()) != 0) {
            error = "can not link " + file;
            // Nothing was linked, so the destructor must not try to unlink it.
            _link.clear();
            return false;
        }
        return true;
    }
    const std::string& dir() const { return _dir; }

private:
    std::string _dir, _link;
};

std::string timeLabel(float t) {
    char text[32];
    snprintf(text, sizeof text, "%.2fs", t);
    return text;
}

}  // namespace

int packPreview(std::vector<std::string> args) {
    float time = 0;
    int sheet = 0;
    int width = 256, height = 256;
    std::string skin;
    bool timeGiven = false, sizeGiven = false;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        // Checked once here so that each args[++i] below stays inside the vector.
        if ((a == "--time" || a == "--sheet" || a == "--size" || a == "--skin") && !hasValue) return usage();
        if (a == "--time") {
            char* end = nullptr;
            time = strtof(args[++i].c_str(), &end);
            // strtof also reads "inf" and "nan", which the finite check turns away; a leftover
            // character, as in "1.5x", is refused by *end.
            if (*end || !std::isfinite(time) || time < 0) return fail("--time takes seconds, not '" + args[i] + "'");
            timeGiven = true;
        } else if (a == "--sheet") {
            char* end = nullptr;
            long count = strtol(args[++i].c_str(), &end, 10);
            if (*end || count < 1 || count > kMaxSheet)
                return fail("--sheet takes a count of 1 to " + std::to_string(kMaxSheet) + ", not '" + args[i] + "'");
            sheet = static_cast<int>(count);
        } else if (a == "--size") {
            if (!parseSize(args[++i], width, height)) return fail("--size takes WxH, not '" + args[i] + "'");
            sizeGiven = true;
        } else if (a == "--skin") {
            skin = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" does not come here: it is taken as a positional argument.
            return usage();
        } else {
            positional.push_back(a);
        }
    }
    // timeGiven is tested and not `time`, so that an explicit --time 0 also conflicts with
    // --sheet.
    if (positional.size() != 3 || (timeGiven && sheet)) return usage();
    const std::string& file = positional[0];
    const std::string& animationName = positional[1];
    const std::string& out = positional[2];
    if (!sizeGiven && sheet) width = height = 160;  // a cell's size

    const int count = sheet ? sheet : 1;
    // The grid is as near to square as the count allows: 5 poses give ceil(2.24) = 3 columns and
    // (5 + 2) / 3 = 2 rows, leaving the last cell empty.
    const int columns = sheet ? static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count)))) : 1;
    const int rows = (count + columns - 1) / columns;
    const long long pictureWidth = static_cast<long long>(width) * columns;
    const long long pictureHeight = static_cast<long long>(height) * rows;
    std::string error;
    // Tested in long long before the sizes are narrowed to int for the context. A sheet of 1024
    // default cells is 32 * 160 = 5120 pixels a side and passes.
    if (pictureWidth > 8192 || pictureHeight > 8192) {
        return fail("a picture of " + std::to_string(pictureWidth) + "x" + std::to_string(pictureHeight) +
                    " pixels is over 8192 pixels a side");
    }

    // Declared before the context, so the folder outlives it and is removed on each way out of the
    // function.
    SkeletonFolder folder;
    std::string name;
    if (!folder.make(file, name, error)) return fail(error);
    // The cache is asked for the bare name further down, so the search path has to point at the
    // folder before that.
    engine::FileUtils::getInstance()->setSearchPaths({folder.dir()});
    engine::FileUtils::getInstance()->setWritablePath(folder.dir() + "/");

    std::unique_ptr<engine::HeadlessContext> context =
        engine::HeadlessContext::create(static_cast<int>(pictureWidth), static_cast<int>(pictureHeight), error);
    if (!context || !engine::Renderer::start(context->width(), context->height(), error)) {
        fprintf(stderr, "valdor-pack: preview: can not render: %s\n", error.c_str());
        return 2;
    }

    SkeletonCache* cache = SkeletonCache::getInstance();
    SkeData* entry = cache->getSkeDataPtr(name);
    if (!entry || !entry->skeletonData) return fail(file + ": not a packaged skeleton the cache can read");
    skeleton::SkeletonData& data = *entry->skeletonData;
    const skeleton::Animation* animation = data.findAnimation(animationName);
    if (!animation) return fail(file + " has no animation '" + animationName + "'");
    if (!skin.empty() && !data.findSkin(skin)) return fail(file + " has no skin '" + skin + "'");

    int status = 0;
    {
        engine::Scene* scene = engine::Scene::create();
        scene->retain();
        std::vector<engine::SkeletonAnimation*> poses;
        std::vector<float> times;
        skeleton::Bounds all;
        for (int i = 0; i < count; ++i) {
            // Dividing by the count and not by count - 1 leaves out the end of the loop, which
            // would show the first pose again: a 2 s animation in 4 cells gives 0, 0.5, 1 and 1.5
            // s.
            float t = sheet ? animation->duration * i / count : time;
            engine::SkeletonAnimation* pose = engine::SkeletonAnimation::createWithData(&data);
            if (!skin.empty()) pose->getSkeleton()->setSkin(skin);
            pose->getSkeleton()->setSlotsToSetupPose();
            pose->setAnimation(0, animationName, true);
            // The pose is advanced before its bounds are taken, so they are those of time t and
            // not of the setup pose.
            pose->update(t);
            skeleton::Bounds b = pose->getSkeleton()->getBounds();
            if (!b.empty) {
                // The first pose that has bounds supplies the starting values; later ones can only
                // widen them. Poses with nothing visible are passed over, so they do not pull the
                // frame towards the origin.
                all.minX = all.empty ? b.minX : std::min(all.minX, b.minX);
                all.minY = all.empty ? b.minY : std::min(all.minY, b.minY);
                all.maxX = all.empty ? b.maxX : std::max(all.maxX, b.maxX);
                all.maxY = all.empty ? b.maxY : std::max(all.maxY, b.maxY);
                all.empty = false;
            }
            poses.push_back(pose);
            times.push_back(t);
        }
        const float label = sheet ? kLabelHeight : 0.0f;
        // A 160 x 160 sheet cell leaves 144 x 128 after margins and label. The floor of 1 keeps
        // the scale positive for cells smaller than their margins.
        const float roomW = std::max(1.0f, width - 2 * kMargin), roomH = std::max(1.0f, height - label - 2 * kMargin);
        float scale = 1.0f;
        // Bounds without width or height would divide by zero, so they keep scale 1. Otherwise the
        // tighter side decides: 288 x 200 in 144 x 128 gives min(0.5, 0.64) = 0.5.
        if (!all.empty && all.width() > 0 && all.height() > 0)
            scale = std::min(roomW / all.width(), roomH / all.height());
        const float centreX = all.empty ? 0 : (all.minX + all.maxX) / 2, centreY = all.empty ? 0 : (all.minY + all.maxY) / 2;
        for (int i = 0; i < count; ++i) {
            // With 3 columns, 2 rows and 160-pixel cells, pose 4 is in column 1 of the lower row:
            // x = 160, y = 0.
            const float cellX = static_cast<float>((i % columns) * width);
            // The first cell is at the top left, as a page is read.
            const float cellY = static_cast<float>((rows - 1 - i / columns) * height);
            scene->addChild(Checkerboard::create(width, height));
            scene->getChildren().back()->setPosition(cellX, cellY);
            engine::SkeletonAnimation* pose = poses[i];
            pose->setScale(scale);
            // Moves the node so that the centre of the common bounds, not the skeleton's origin,
            // lands mid-cell. With centreX 20, scale 0.5 and width 160 the offset is 80 - 10 = 70,
            // and the centre is drawn at 70 + 10 = 80.
            pose->setPosition(cellX + width / 2.0f - centreX * scale,
                              cellY + label + (height - label) / 2.0f - centreY * scale);
            scene->addChild(pose);
            if (sheet) {
                std::string text = timeLabel(times[i]);
                Label* caption = Label::create(text, 2.0f);
                caption->setPosition(cellX + (width - Label::widthOf(text, 2.0f)) / 2.0f, cellY + 3.0f);
                scene->addChild(caption);
            }
        }
        engine::Renderer* renderer = engine::Renderer::getInstance();
        renderer->drawScene(*scene);
        if (!engine::writePng(out, renderer->width(), renderer->height(), renderer->readPixels(), error))
            status = fail(error);
        scene->release();
    }
    // The poses were built on `data`, which belongs to the cache entry, so the pool lets go of
    // them before that entry is removed, and the renderer is stopped last.
    engine::AutoreleasePool::getInstance()->clear();
    cache->removeSkeDataPtr(name);
    engine::Renderer::stop();
    return status;
}

}  // namespace pack
