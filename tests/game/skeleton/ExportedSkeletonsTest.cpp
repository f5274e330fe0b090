// Whole skeleton exports load through the atlas and the reader and give the counts their
// JSON holds: the project's own exports, and the editor's examples when they are beside
// the project (read in place). Test thread only.
#include <gtest/gtest.h>

#include "support/ReaderTestSupport.h"
#include "skeleton/Atlas.h"
#include "skeleton/SkeletonJson.h"
#include "support/SkeletonExports.h"
#include "support/TestSupport.h"

using namespace skeleton;
using testing_support::ExportFolder;

namespace {

// Records what the atlas asks for, and reports page sizes as a texture cache would.
class RecordingTextureLoader : public TextureLoader {
public:
    void load(AtlasPage& page, const std::string& path) override {
        loaded.push_back(path);
        if (realWidth) {
            page.width = realWidth;
            page.height = realHeight;
        }
        page.rendererObject = this;
    }
    void unload(AtlasPage& page) override {
        unloaded.push_back(page.name);
        page.rendererObject = nullptr;
    }
    std::vector<std::string> loaded, unloaded;
    int realWidth = 0, realHeight = 0;
};

// Loads one export with its atlas; `pages` are the page files it must ask for.
void loadsWithItsCounts(const ExportFolder& f, const std::vector<std::string>& pages) {
    SCOPED_TRACE(f.name);
    RecordingTextureLoader textures;
    const std::string dir = f.dir + "/";
    const std::string atlasText = testing_support::readFile(f.path(".atlas"));
    ASSERT_FALSE(atlasText.empty());
    std::string atlasError;
    auto atlas = Atlas::create(atlasText.data(), atlasText.size(), dir, &textures, nullptr, &atlasError);
    ASSERT_TRUE(atlas) << atlasError;
    // Each page texture is asked for as the directory followed by the page name.
    std::vector<std::string> expected;
    for (const std::string& page : pages) expected.push_back(dir + page);
    EXPECT_EQ(textures.loaded, expected);

    LogCapture log;
    SkeletonJson json(*atlas);
    const std::string text = testing_support::readFile(f.path(".json"));
    auto data = SkeletonJsonReader::spSkeletonJson_readSkeletonData_(json, text.c_str());
    ASSERT_TRUE(data);
    EXPECT_TRUE(log.errors().empty()) << log.errors().front();
    EXPECT_EQ(testing_support::countsOfJson(text), testing_support::countsOf(*data));
    ASSERT_TRUE(data->defaultSkin);
    EXPECT_FALSE(data->hash.empty());
    for (const auto& animation : data->animations) {
        EXPECT_LE(animation->timelines().size(), animation->timelineCapacity()) << animation->name();
        if (animation->name() != "empty") EXPECT_GT(animation->duration, 0) << animation->name();
    }
    atlas.reset();
    EXPECT_EQ(textures.unloaded.size(), pages.size());
}

// Width and height from a PNG's header.
std::pair<int, int> pngSize(const std::string& png) {
    auto be32 = [&](size_t at) {
        return static_cast<int>((static_cast<uint8_t>(png[at]) << 24) | (static_cast<uint8_t>(png[at + 1]) << 16) |
                                (static_cast<uint8_t>(png[at + 2]) << 8) | static_cast<uint8_t>(png[at + 3]));
    };
    return png.size() < 24 ? std::make_pair(0, 0) : std::make_pair(be32(16), be32(20));
}

}  // namespace

TEST(OwnExports, LoadWithTheCountsOfTheirJson) {
    for (const skelgen::SkeletonExport& e : testing_support::ownExports()) {
        std::vector<std::string> pages;
        for (const auto& page : e.pages) pages.push_back(page.first);
        loadsWithItsCounts(testing_support::ownExportFolder(e.name), pages);
    }
}

TEST(OwnExports, AtlasRegionsMeasuredAgainstTheTextureNotTheDeclaredSize) {
    const ExportFolder lizard = testing_support::ownExportFolder("lizard");
    const std::pair<int, int> real = pngSize(testing_support::readFile(lizard.dir + "/Sand Lizard.png"));
    RecordingTextureLoader textures;
    textures.realWidth = real.first;
    textures.realHeight = real.second;
    auto atlas = Atlas::createFromFile(lizard.path(".atlas"), &textures);
    ASSERT_TRUE(atlas);
    const AtlasPage& page = *atlas->pages()[0];
    ASSERT_NE(page.width, 0);
    EXPECT_NE(testing_support::readFile(lizard.path(".atlas")).find("size: " + std::to_string(real.first - 2)),
              std::string::npos);  // the atlas itself says otherwise
    EXPECT_EQ(page.width, real.first);
    EXPECT_EQ(page.rendererObject, &textures);
    const float w = static_cast<float>(real.first), h = static_cast<float>(real.second);
    const AtlasRegion* body = atlas->findRegion("body");
    ASSERT_TRUE(body);
    EXPECT_FALSE(body->rotate);
    EXPECT_FLOAT_EQ(body->u, body->x / w);
    EXPECT_FLOAT_EQ(body->u2, (body->x + body->width) / w);
    EXPECT_FLOAT_EQ(body->v2, (body->y + body->height) / h);
    // A rotated region spans its height across the page's u axis.
    const AtlasRegion* thigh = atlas->findRegion("thigh");
    ASSERT_TRUE(thigh);
    EXPECT_TRUE(thigh->rotate);
    EXPECT_FLOAT_EQ(thigh->u2 - thigh->u, thigh->height / w);
    EXPECT_FLOAT_EQ(thigh->v2 - thigh->v, thigh->width / h);
}

TEST(EditorExports, LoadWithTheCountsOfTheirJson) {
    SKIP_WITHOUT_EDITOR_EXPORTS();
    for (const ExportFolder& f : testing_support::editorExportFolders()) loadsWithItsCounts(f, {f.stem + ".png"});
}

TEST(EditorExports, AtlasRegionsAndSizeFromTheTextureLoader) {
    SKIP_WITHOUT_EDITOR_EXPORTS();
    RecordingTextureLoader textures;
    // The raptor's atlas says 1022x1022 while its page image is 1024x1024: regions are
    // measured against what the texture reports.
    textures.realWidth = textures.realHeight = 1024;
    auto atlas = Atlas::createFromFile(testing_support::fixturesDir() + "/skeletons/raptor/raptor.atlas", &textures);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->pages()[0]->width, 1024);
    const AtlasRegion* backArm = atlas->findRegion("back_arm");
    ASSERT_TRUE(backArm);
    EXPECT_EQ(backArm->x, 410);
    EXPECT_EQ(backArm->width, 46);
    EXPECT_FLOAT_EQ(backArm->u, 410 / 1024.0f);
    EXPECT_FLOAT_EQ(backArm->u2, (410 + 46) / 1024.0f);
    const AtlasRegion* backHand = atlas->findRegion("back_hand");
    ASSERT_TRUE(backHand);
    EXPECT_TRUE(backHand->rotate);
    EXPECT_FLOAT_EQ(backHand->u2 - backHand->u, backHand->height / 1024.0f);
    EXPECT_FLOAT_EQ(backHand->v2 - backHand->v, backHand->width / 1024.0f);
    EXPECT_EQ(atlas->pages()[0]->rendererObject, &textures);
}
