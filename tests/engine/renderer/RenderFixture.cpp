// Shared set-up of the rendering tests. Main test thread.
#include "RenderFixture.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "SkeletonCache.h"
#include "engine/base/Director.h"
#include "engine/io/FileUtils.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramStateCache.h"
#include "engine/renderer/Renderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SkeletonAnimation.h"
#include "skeleton/CAnimationInGame.h"
#include "support/SkeletonExports.h"

using namespace testing_support;

namespace render_test {

// Brings up a headless renderer for each test, packs skeletons into a temporary asset folder,
// poses them in a scene and reads the drawn frame back for comparison. A test packs a skeleton
// first, adds it by the returned name, then calls frame(), whose Picture answers questions about
// its pixels. The search paths, writable path, scene and caches belong to singletons, so TearDown
// empties or restores them for the next test.
Rgba Picture::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    // Rows are stored top first while y counts up: in a picture 240 high, y 0 reads row 239.
    const uint8_t* p = &pixels[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

engine::Rect Picture::opaqueBounds(int threshold) const {
    // The box starts inside out, so the first pixel found sets all four edges, and maxX still at
    // -1 means none was found.
    int minX = width, minY = height, maxX = -1, maxY = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (at(x, y).a > threshold) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    if (maxX < 0) return {};
    // The + 1 makes the max edges exclusive: columns 84 to 115 give a width of 32.
    return engine::Rect(minX, minY, maxX + 1 - minX, maxY + 1 - minY);
}

size_t Picture::differingPixels(const Picture& other, int tolerance) const {
    // Pictures of different sizes give the largest size_t, so they can't pass for equal.
    if (width != other.width || height != other.height) return static_cast<size_t>(-1);
    size_t count = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        bool differs = false;
        for (size_t c = 0; c < 4; ++c) differs |= std::abs(int(pixels[i + c]) - int(other.pixels[i + c])) > tolerance;
        // A pixel counts once, however many of its channels differ.
        count += differs;
    }
    return count;
}

void RenderTest::SetUp() {
    engine::FileUtils* files = engine::FileUtils::getInstance();
    // Saved before anything is changed, since TearDown puts these values back.
    savedSearchPaths_ = files->getSearchPaths();
    savedWritablePath_ = files->getWritablePath();
    files->setSearchPaths({assets_.path()});
    files->setWritablePath(writable_.path());
    std::string error;
    context_ = engine::HeadlessContext::create(kWidth, kHeight, error);
    ASSERT_TRUE(context_) << error;
    ASSERT_TRUE(engine::Renderer::start(kWidth, kHeight, error)) << error;
    scene_ = engine::Scene::create();
    engine::Director::getInstance()->replaceScene(scene_);
}

void RenderTest::TearDown() {
    engine::Director* director = engine::Director::getInstance();
    director->replaceScene(engine::Scene::create());
    director->mainLoop(0.0f);
    // The caches are emptied while the context still exists, because GL objects can only be
    // deleted with one current.
    SkeletonCache::getInstance()->removeAllSkeleton();
    engine::GLProgramStateCache::getInstance()->removeAllGLProgramState();
    engine::GLProgramCache::getInstance()->removeAllGLPrograms();
    engine::Renderer::stop();
    director->mainLoop(0.0f);  // drains what the renderer let go, with no context needed
    context_.reset();
    engine::FileUtils::getInstance()->setSearchPaths(savedSearchPaths_);
    engine::FileUtils::getInstance()->setWritablePath(savedWritablePath_);
}

std::string RenderTest::packExport(const std::string& name) {
    // The tool writes under ske/, but the name returned leaves that folder out, as addSkeleton
    // expects. A failed run is recorded and the test goes on.
    ProcessResult r = run({packPath(), "ske", ownExportFolder(name).dir, assets_ / "ske/" + name + ".ske"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    return name + ".ske";
}

std::string RenderTest::packOwn(const std::string& name, const std::string& json, const std::string& atlas,
                                const std::vector<std::pair<std::string, std::string>>& pages) {
    // The entries are zipped as given, without the packing tool, so a test can also pack a broken
    // mesh or leave out a page.
    std::vector<std::pair<std::string, std::string>> entries = {{"atlas", atlas}, {"json", json}};
    entries.insert(entries.end(), pages.begin(), pages.end());
    writeZip(assets_ / "ske/" + name, entries);
    return name;
}

CAnimationInGame* RenderTest::addSkeleton(const std::string& ske, float x, float y, const std::string& animation,
                                          float time) {
    CAnimationInGame* node = CAnimationInGame::createUnAutoUpdate(ske, 0);
    EXPECT_NE(nullptr, node) << ske;
    if (!node) return nullptr;
    scene_->addChild(node);
    node->setPosition(x, y);
    if (!animation.empty()) {
        EXPECT_TRUE(node->playAnimation(animation, false, 0)) << animation;
    }
    // One step covers the whole time, and it also runs at 0 or with no animation.
    node->update(time);
    return node;
}

engine::SkeletonAnimation* RenderTest::skeletonOf(CAnimationInGame* node) {
    // The cast is unchecked: the skeleton node has to be the first child.
    return static_cast<engine::SkeletonAnimation*>(node->getChildren().at(0));
}

Picture RenderTest::frame() {
    // A step of zero draws the scene without moving time on, so poses stay where the test's own
    // update() calls left them.
    engine::Director::getInstance()->mainLoop(0.0f);
    engine::Renderer* renderer = engine::Renderer::getInstance();
    return Picture{renderer->width(), renderer->height(), renderer->readPixels()};
}

std::string pngOf(int w, int h, const std::function<Rgba(int, int)>& colour) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgba c = colour(x, y);
            // Rows run top down here, with no flip, unlike in Picture::at.
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer, this call only reports the size to allocate; the next one writes the image.
    // A row stride of 0 means tightly packed rows.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, &bytes[0], &size, 0, rgba.data(), 0, nullptr)) return "";
    // Trims the string to the bytes really written.
    bytes.resize(size);
    return bytes;
}

}  // namespace render_test
