// The editor's example skeletons load through the atlas and the reader, read in place
// from the shared fixtures, and give the counts their JSON holds. Test thread only.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ReaderTestSupport.h"
#include "skeleton/Atlas.h"
#include "skeleton/SkeletonJson.h"

using namespace skeleton;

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

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Fixture {
    const char* dir;
    const char* base;
    size_t bones, slots, skins, events, animations, ik;
};

const Fixture kFixtures[] = {
    {"spineboy", "spineboy", 17, 20, 1, 4, 8, 0},
    {"goblins-mesh", "goblins-mesh", 21, 23, 3, 0, 1, 0},
    {"raptor", "raptor", 66, 33, 1, 0, 3, 9},
    {"raggedy-spineboy", "Raggedy Spineboy", 16, 6, 1, 0, 1, 0},
    {"gauge", "Gauge", 2, 3, 1, 0, 1, 0},
};

std::string fixturePath(const Fixture& f, const char* ext) {
    return std::string(VALDOR_FIXTURES_DIR) + "/skeletons/" + f.dir + "/" + f.base + ext;
}

}  // namespace

TEST(FixtureSkeletons, LoadWithTheirCounts) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.dir);
        RecordingTextureLoader textures;
        const std::string dir = std::string(VALDOR_FIXTURES_DIR) + "/skeletons/" + f.dir + "/";
        const std::string atlasText = readFile(fixturePath(f, ".atlas"));
        ASSERT_FALSE(atlasText.empty());
        std::string atlasError;
        auto atlas = Atlas::create(atlasText.data(), atlasText.size(), dir, &textures, nullptr, &atlasError);
        ASSERT_TRUE(atlas) << atlasError;
        ASSERT_EQ(atlas->pages().size(), 1u);
        // The page texture is asked for as the directory followed by the page name.
        EXPECT_EQ(textures.loaded, (std::vector<std::string>{dir + f.base + ".png"}));

        LogCapture log;
        SkeletonJson json(*atlas);
        const std::string text = readFile(fixturePath(f, ".json"));
        auto data = SkeletonJsonReader::spSkeletonJson_readSkeletonData_(json, text.c_str());
        ASSERT_TRUE(data);
        EXPECT_TRUE(log.errors().empty());
        EXPECT_EQ(data->bones.size(), f.bones);
        EXPECT_EQ(data->slots.size(), f.slots);
        EXPECT_EQ(data->skins.size(), f.skins);
        EXPECT_EQ(data->events.size(), f.events);
        EXPECT_EQ(data->animations.size(), f.animations);
        EXPECT_EQ(data->ikConstraints.size(), f.ik);
        ASSERT_TRUE(data->defaultSkin);
        EXPECT_FALSE(data->hash.empty());
        for (const auto& animation : data->animations) {
            EXPECT_LE(animation->timelines().size(), animation->timelineCapacity()) << animation->name();
            if (animation->name() != "empty") EXPECT_GT(animation->duration, 0) << animation->name();
        }
        atlas.reset();
        EXPECT_EQ(textures.unloaded.size(), 1u);
    }
}

TEST(FixtureSkeletons, AtlasRegionsAndSizeFromTheTextureLoader) {
    const Fixture& raptor = kFixtures[2];
    RecordingTextureLoader textures;
    // The raptor's atlas says 1022x1022 while its page image is 1024x1024: regions are
    // measured against what the texture reports.
    textures.realWidth = textures.realHeight = 1024;
    auto atlas = Atlas::createFromFile(fixturePath(raptor, ".atlas"), &textures);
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
    // A rotated region spans its height across the page's u axis.
    EXPECT_FLOAT_EQ(backHand->u2 - backHand->u, backHand->height / 1024.0f);
    EXPECT_FLOAT_EQ(backHand->v2 - backHand->v, backHand->width / 1024.0f);
    EXPECT_EQ(atlas->pages()[0]->rendererObject, &textures);
}
