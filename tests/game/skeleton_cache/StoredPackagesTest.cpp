// Packaged skeletons whose entries are stored, not compressed: read where they lie in the
// package, they load as compressed ones do (synchronously and on the worker, plain and
// encrypted), keep the buffer limits, and a later entry of a kind replaces an earlier
// one whichever way either was packed. Main test thread.
#include <gtest/gtest.h>

#include <algorithm>

#include "SkeletonCache.h"
#include "engine/io/FileUtils.h"
#include "engine/io/TextureCache.h"
#include "engine/io/ZipWriter.h"
#include "support/ScriptHarness.h"
#include "support/SkeletonExports.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

using Method = engine::ZipWriter::Method;

struct Entry {
    std::string name;
    std::string bytes;
    Method method = Method::Stored;
};

class StoredPackagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = engine::FileUtils::getInstance()->getSearchPaths();
        engine::FileUtils::getInstance()->setSearchPaths({assets_.path()});
        scriptState();
    }
    void TearDown() override {
        SkeletonCache::getInstance()->removeAllSkeleton();
        engine::FileUtils::getInstance()->setSearchPaths(saved_);
    }
    // ske/<name>, made of the entries in order; encrypted as the packing tool does.
    std::string pack(const std::string& name, const std::vector<Entry>& entries, bool encrypt = false) {
        const std::string path = assets_ / "ske/" + name;
        writeFile(path, "");
        auto zip = engine::ZipWriter::create(path);
        for (const Entry& e : entries) EXPECT_TRUE(zip->add(e.name, e.bytes, e.method)) << e.name;
        EXPECT_TRUE(zip->close());
        if (encrypt) writeFile(path, encryptContent(readFile(path)));
        return name;
    }
    // An export's atlas, JSON and pages, all stored.
    std::string packExport(const skelgen::SkeletonExport& e, bool encrypt) {
        std::vector<Entry> entries = {{"atlas", e.atlas}, {"json", e.json}};
        for (const auto& page : e.pages) entries.push_back({page.first, std::string(page.second.begin(), page.second.end())});
        return pack(e.name + (encrypt ? "-enc" : "") + ".ske", entries, encrypt);
    }
    TempDir assets_;
    std::vector<std::string> saved_;
};

const char* const kTinyAtlas = "\nbody.png\nsize: 4,4\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                               "box\n  rotate: false\n  xy: 0, 0\n  size: 4, 4\n  orig: 4, 4\n  offset: 0, 0\n  index: -1\n";
std::string tinyJson(const std::string& animation) {
    return R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","attachment":"box"}],
  "skins":{"default":{"s":{"box":{"width":4,"height":4}}}},"animations":{")" + animation + R"(":{}}})";
}

TEST_F(StoredPackagesTest, OwnExportsLoadWithTheirCountsAndPages) {
    SkeletonCache* cache = SkeletonCache::getInstance();
    for (const skelgen::SkeletonExport& e : ownExports()) {
        for (bool encrypt : {false, true}) {
            const std::string name = packExport(e, encrypt);
            SkeData* entry = cache->getSkeDataPtr(name);
            ASSERT_NE(nullptr, entry) << name;
            EXPECT_EQ(countsOfJson(e.json), countsOf(*entry->skeletonData)) << name;
            ASSERT_EQ(e.pages.size(), entry->textureKeys.size()) << name;
            for (const auto& page : entry->atlas->pages()) EXPECT_NE(nullptr, page->rendererObject) << name;
            cache->removeSkeDataPtr(name);
        }
    }
    // The worker's unpacking hands the package to the main thread with the request.
    std::vector<std::string> names;
    for (const skelgen::SkeletonExport& e : ownExports()) names.push_back(packExport(e, false));
    std::vector<std::string> done;
    for (const auto& n : names) cache->addSkeletonFileInfoAsync(n, [&](const std::string& key) { done.push_back(key); }, {});
    ASSERT_TRUE(runFramesUntil([&] { return cache->pendingCount() == 0; }));
    ASSERT_EQ(names.size(), done.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SkeData* entry = cache->findSkeData(names[i]);
        ASSERT_NE(nullptr, entry) << names[i];
        EXPECT_EQ(countsOfJson(ownExports()[i].json), countsOf(*entry->skeletonData)) << names[i];
    }
}

TEST_F(StoredPackagesTest, BufferLimits) {
    // Each buffer's room (texts keep a byte for their terminating zero): an entry of that
    // size fits, one byte more is too big.
    const std::pair<const char*, size_t> rooms[] = {{"atlas", UnpackageSke::kAtlasCapacity - 1},
                                                    {"json", UnpackageSke::kJsonCapacity - 1},
                                                    {"big.png", UnpackageSke::kImageCapacity}};
    int i = 0;
    for (const auto& room : rooms) {
        for (size_t size : {room.second, room.second + 1}) {
            const std::string name = pack("limit" + std::to_string(i++) + ".ske", {{room.first, std::string(size, ' ')}});
            LogCapture log;
            EXPECT_EQ(nullptr, SkeletonCache::getInstance()->getSkeDataPtr(name));  // no skeleton in there
            EXPECT_EQ(size > room.second, log.contains("read zip file is too big.")) << room.first << " " << size;
        }
    }
    // A JSON just within its buffer is read whole.
    std::string json = tinyJson("idle");
    json.resize(UnpackageSke::kJsonCapacity - 1, ' ');
    const std::string name = pack("fits.ske", {{"atlas", kTinyAtlas}, {"json", json}, {"body.png", solidPng(4, 4)}});
    SkeData* entry = SkeletonCache::getInstance()->getSkeDataPtr(name);
    ASSERT_NE(nullptr, entry);
    EXPECT_NE(nullptr, entry->skeletonData->findAnimation("idle"));
}

// A second JSON entry replaces the first, stored or compressed, before or after it; text
// after a zero byte in the entry is no part of the JSON.
TEST_F(StoredPackagesTest, LaterJsonEntriesReplaceEarlierOnes) {
    struct Case {
        Method first, second;
    } cases[] = {{Method::Stored, Method::Stored},
                 {Method::Stored, Method::Deflated},
                 {Method::Deflated, Method::Stored}};
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = pack("twice" + std::to_string(i++) + ".ske",
                                      {{"atlas", kTinyAtlas},
                                       {"json", tinyJson("first"), c.first},
                                       {"json", tinyJson("second") + std::string(1, '\0') + "not json", c.second},
                                       {"body.png", solidPng(4, 4)}});
        SkeData* entry = SkeletonCache::getInstance()->getSkeDataPtr(name);
        ASSERT_NE(nullptr, entry) << name;
        EXPECT_EQ(nullptr, entry->skeletonData->findAnimation("first")) << name;
        EXPECT_NE(nullptr, entry->skeletonData->findAnimation("second")) << name;
    }
}

// An entry taken as the atlas whose name has ".png" is decoded from its own bytes, never
// from the page image read before it.
TEST_F(StoredPackagesTest, AnAtlasNamedLikeAPageDecodesItsOwnBytes) {
    for (Method method : {Method::Stored, Method::Deflated}) {
        const std::string name = pack(method == Method::Stored ? "atlaspng.ske" : "atlaspng-deflated.ske",
                                      {{"body.png", solidPng(4, 4), method},
                                       {"atlas.png", kTinyAtlas, method},
                                       {"json", tinyJson("idle"), method}});
        SkeData* entry = SkeletonCache::getInstance()->getSkeDataPtr(name);
        ASSERT_NE(nullptr, entry) << name;
        const std::string stem = "ske/" + name.substr(0, name.find(".ske"));
        EXPECT_EQ(std::vector<std::string>{stem + "/body.png"}, entry->textureKeys) << name;
        EXPECT_EQ(nullptr, engine::TextureCache::getInstance()->getTextureForKey(stem + "/atlas.png")) << name;
    }
}

}  // namespace
