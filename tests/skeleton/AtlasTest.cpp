// The text atlas: pages and regions, the texture hook, and the atlas attachment loader.
// Test thread only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skeleton/Atlas.h"
#include "skeleton/AtlasAttachmentLoader.h"
#include "skeleton/MeshAttachment.h"
#include "skeleton/RegionAttachment.h"
#include "skeleton/Skin.h"

using namespace skeleton;

namespace {

// Loads no image: it only records the paths it is asked for and the names of the pages given back,
// each in call order, so a test can compare whole lists.
class PathLoader : public TextureLoader {
public:
    void load(AtlasPage& page, const std::string& path) override {
        paths.push_back(path);
        // The page's own address serves as a non-null handle, so there is nothing to allocate or
        // free.
        page.rendererObject = &page;
    }
    void unload(AtlasPage& page) override { unloaded.push_back(page.name); }
    std::vector<std::string> paths, unloaded;
};

// Lines end in CRLF and the text opens with a blank one. Two pages each hold a region named
// "flat", and "turned" leaves out orig, offset and index, so lookup by name and default values can
// both be checked.
const char kAtlas[] =
    "\r\nfirst page.png\r\nsize: 64,32\r\nformat: RGBA4444\r\nfilter: Nearest,MipMapLinearLinear\r\nrepeat: xy\r\n"
    "flat\r\n  rotate: false\r\n  xy: 16, 8\r\n  size: 8, 4\r\n  split: 1, 2, 3, 4\r\n  pad: 0, 0, 1, 1\r\n"
    "  orig: 10, 6\r\n  offset: 1, 2\r\n  index: 3\r\n"
    "turned\r\n  rotate: true\r\n  xy: 0, 0\r\n  size: 8, 16\r\n"
    "\r\nsecond.png\r\nsize: 16,16\r\nformat: RGB888\r\nfilter: Linear,Linear\r\nrepeat: none\r\n"
    "flat\r\n  rotate: false\r\n  xy: 0, 0\r\n  size: 16, 16\r\n  orig: 16, 16\r\n  offset: 0, 0\r\n  index: -1\r\n";

}  // namespace

TEST(Atlas, PagesRegionsAndTextureHook) {
    PathLoader textures;
    // The array's size counts the terminating zero, hence the minus one.
    auto atlas = Atlas::create(kAtlas, sizeof kAtlas - 1, "ske/knight", &textures);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(textures.paths, (std::vector<std::string>{"ske/knight/first page.png", "ske/knight/second.png"}));
    ASSERT_EQ(atlas->pages().size(), 2u);
    const AtlasPage& first = *atlas->pages()[0];
    EXPECT_EQ(first.width, 64);
    EXPECT_EQ(first.format, AtlasFormat::RGBA4444);
    EXPECT_EQ(first.minFilter, AtlasFilter::Nearest);
    // The filter line gives the minifying filter first, then the magnifying one.
    EXPECT_EQ(first.magFilter, AtlasFilter::MipMapLinearLinear);
    EXPECT_EQ(first.uWrap, AtlasWrap::Repeat);
    EXPECT_EQ(first.vWrap, AtlasWrap::Repeat);
    EXPECT_EQ(atlas->pages()[1]->uWrap, AtlasWrap::ClampToEdge);
    ASSERT_EQ(atlas->regions().size(), 3u);

    const AtlasRegion& flat = *atlas->findRegion("flat");  // the first of that name
    EXPECT_EQ(flat.page, &first);
    // Texture coordinates are pixels over the page size: u is 16/64 = 0.25, and v2 is (8 + 4)/32 =
    // 0.375.
    EXPECT_FLOAT_EQ(flat.u, 16 / 64.0f);
    EXPECT_FLOAT_EQ(flat.v2, 12 / 32.0f);
    EXPECT_EQ(flat.originalWidth, 10);
    EXPECT_EQ(flat.offsetY, 2);
    EXPECT_EQ(flat.index, 3);
    EXPECT_EQ(flat.splits, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(flat.pads, (std::vector<int>{0, 0, 1, 1}));
    const AtlasRegion& turned = *atlas->findRegion("turned");
    EXPECT_TRUE(turned.rotate);
    EXPECT_EQ(turned.originalWidth, 8);  // no "orig": the size
    // A rotated region lies on its side in the page, so its 8 by 16 size covers 16 across and 8
    // down.
    EXPECT_FLOAT_EQ(turned.u2, 16 / 64.0f);
    EXPECT_FLOAT_EQ(turned.v2, 8 / 32.0f);

    // Destroying the atlas unloads its pages in file order. The loader is declared before the
    // atlas so that it is still alive for these calls.
    atlas.reset();
    EXPECT_EQ(textures.unloaded, (std::vector<std::string>{"first page.png", "second.png"}));
}

TEST(Atlas, MalformedTextIsRefused) {
    std::string error;
    // The page goes from its size straight to a region's xy, with no format, filter, repeat or
    // region name between.
    const char text[] = "page.png\nsize: 4,4\n  xy: 1, 2\n";
    EXPECT_FALSE(Atlas::create(text, sizeof text - 1, "", nullptr, nullptr, &error));
    EXPECT_FALSE(error.empty());
    // Empty text is no error: it gives an atlas without pages.
    auto empty = Atlas::create("", 0, "", nullptr);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->pages().empty());
}

TEST(Atlas, AttachmentLoaderTakesRegionsOrFails) {
    auto atlas = Atlas::create(kAtlas, sizeof kAtlas - 1, "", nullptr);
    ASSERT_TRUE(atlas);
    AtlasAttachmentLoader loader(*atlas);
    Skin skin("default");

    auto region = loader.newAttachment(skin, AttachmentType::Region, "r", "turned");
    ASSERT_TRUE(region);
    auto& quad = static_cast<RegionAttachment&>(*region);
    // The attachment points at the atlas's own region, not a copy, so the atlas has to outlive it.
    EXPECT_EQ(quad.region, atlas->findRegion("turned"));
    // Rotated: the bottom-left corner takes the page's (u2, v2).
    EXPECT_FLOAT_EQ(quad.uvs[0], quad.region->u2);
    EXPECT_FLOAT_EQ(quad.uvs[1], quad.region->v2);

    auto meshAttachment = loader.newAttachment(skin, AttachmentType::Mesh, "m", "flat");
    ASSERT_TRUE(meshAttachment);
    auto& mesh = static_cast<MeshAttachment&>(*meshAttachment);
    // Mesh coordinates run from 0 to 1 across the region, and updateUVs maps them onto the page: u
    // 1 becomes 24/64, the right edge of "flat".
    mesh.regionUVs = {0, 0, 1, 1};
    mesh.updateUVs();
    EXPECT_EQ(mesh.uvs, (std::vector<float>{16 / 64.0f, 8 / 32.0f, 24 / 64.0f, 12 / 32.0f}));

    // A bounding box draws no texture, so a path that matches no region still succeeds.
    EXPECT_TRUE(loader.newAttachment(skin, AttachmentType::BoundingBox, "box", "no region needed"));
    EXPECT_FALSE(loader.hasError());
    // A missing region returns null and leaves the message in two parts, the reason and the path.
    EXPECT_FALSE(loader.newAttachment(skin, AttachmentType::SkinnedMesh, "k", "missing/part"));
    EXPECT_EQ(loader.error1(), "Region not found: ");
    EXPECT_EQ(loader.error2(), "missing/part");
}
