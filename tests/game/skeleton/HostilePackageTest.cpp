// Packaged skeletons made to hurt the loader, loaded as scripts load them: JSON nested
// deep enough to exhaust a recursive parse, and a page image whose ZIP entry declares
// 2 GiB while the PNG in it is cut short. Both must fail cleanly, on the main thread and
// on the worker. Also the page decoder's bound on image sides. Main test thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AnimationFixture.h"
#include "MadePackages.h"
#include "SkeletonCache.h"
#include "engine/io/Image.h"
#include "engine/io/TextureCache.h"
#include "skeleton/SkeRequest.h"
#include "support/ScriptHarness.h"
#include "support/SkeletonExports.h"

using namespace testing_support;

namespace animation_test {
namespace {

const char* const kPlainJson = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "attachment": "box"}],
  "skins": {"default": {"s": {"box": {"width": 4, "height": 4}}}}, "animations": {"idle": {}}})";

class HostilePackageTest : public AnimationTest {
protected:
    // A PNG of 4096 x 4096 pixels cut off after 64 bytes of its image data, in an entry
    // that declares 2 GiB: read past its end, the zero-filled buffer decodes as pixels.
    void packLiar(const std::string& name) {
        packOwn(name, kPlainJson, truncatedPng(4096, 4096, 67000000));
        declareEntrySize(assets_ / "ske/" + name, "body.png", 0x80000000u);
    }
};

TEST_F(HostilePackageTest, DeeplyNestedJsonFailsToLoad) {
    const std::string deep = R"({"bones":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
    packOwn("deep.ske", deep);
    LogCapture log;
    EXPECT_EQ("", runScript(R"(
        assert(valdor.CAnimation:create("deep.ske", "idle", true) == nil)
        assert(valdor.CAnimationInGame:create("deep.ske", 0) == nil)
    )"));
    EXPECT_EQ(2, log.count("ERROR Invalid skeleton JSON"));
    EXPECT_TRUE(log.contains("pSkeletonData null!"));
    EXPECT_EQ(nullptr, SkeletonCache::getInstance()->findSkeData("deep.ske"));
    EXPECT_EQ(nullptr, engine::TextureCache::getInstance()->getTextureForKey("ske/deep/body.png"));
}

TEST_F(HostilePackageTest, PageEntryDeclaringMoreThanItHoldsLoadsWithoutItsTexture) {
    packLiar("liar.ske");
    packLiar("liar-async.ske");
    // The main thread's unpacker, then the worker's.
    ASSERT_EQ("", runScript(R"(
        node = valdor.CAnimation:create("liar.ske", "idle", true)
        assert(node ~= nil)
        scene:addChild(node)
        loaded = nil
        valdor.SkeletonCache:getInstance():addSkeletonFileInfoAsync("liar-async.ske", function(key) loaded = key end)
    )"));
    ASSERT_TRUE(runFramesUntil([] { return SkeletonCache::getInstance()->pendingCount() == 0; }));
    EXPECT_EQ("", runScript("assert(loaded == 'ske/liar-async.ske', tostring(loaded))"));
    for (const char* name : {"liar", "liar-async"}) {
        EXPECT_NE(nullptr, SkeletonCache::getInstance()->findSkeData(name + std::string(".ske"))) << name;
        EXPECT_EQ(nullptr, engine::TextureCache::getInstance()->getTextureForKey("ske/" + std::string(name) + "/body.png"))
            << name;
    }
    ASSERT_EQ("", runScript("node:removeFromParent() node = nil"));
}

TEST(PageImage, SidesBeyond8192PixelsAreRefused) {
    const struct {
        const char* what;
        std::string png;
        bool decodes;
    } cases[] = {
        {"4 x 4", solidPng(4, 4), true},
        {"8192 x 1", solidPng(8192, 1), true},
        {"1 x 8192", solidPng(1, 8192), true},
        {"8193 x 1", solidPng(8193, 1), false},
        {"1 x 8193", solidPng(1, 8193), false},
        {"a header of 60000 x 60000", truncatedPng(60000, 60000, 1000), false},
        {"cut short", truncatedPng(64, 64, 20000), false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<engine::Image, ImageRelease> image(new engine::Image());
        EXPECT_EQ(c.decodes, image->initWithImageData(reinterpret_cast<const uint8_t*>(c.png.data()), c.png.size()))
            << c.what;
        if (c.decodes) EXPECT_EQ(static_cast<size_t>(image->getWidth()) * image->getHeight() * 4, image->getData().size());
    }
}

}  // namespace
}  // namespace animation_test
