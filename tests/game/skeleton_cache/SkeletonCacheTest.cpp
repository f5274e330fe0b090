// The skeleton cache over real packaged skeletons: the project's own exports (and the
// editor's examples when they are beside the project) packed with the real tool, loaded
// synchronously and from scripts asynchronously, with reference counts, duplicate and
// in-flight requests, texture names, buffer limits and the worker's quit.
#include <gtest/gtest.h>

#include <algorithm>

#include "SkeletonCache.h"
#include "engine/base/Director.h"
#include "engine/io/FileUtils.h"
#include "engine/io/TextureCache.h"
#include "support/ScriptHarness.h"
#include "support/SkeletonExports.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// The qualified call is needed: this overload hides the one in testing_support from unqualified
// lookup inside the unnamed namespace.
SkeletonCounts countsOf(const SkeData* entry) { return testing_support::countsOf(*entry->skeletonData); }

// Each test gets its own temporary folder as the only search path, but the skeleton cache, the
// texture cache and the file utilities are singletons shared by the whole process. What a test
// leaves in them would reach the next one, so TearDown empties the cache and puts the paths back.
class SkeletonCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = engine::FileUtils::getInstance()->getSearchPaths();
        engine::FileUtils::getInstance()->setSearchPaths({assets_.path()});
        testing_support::scriptState();  // the script engine the callbacks run in
    }
    void TearDown() override {
        // This drops only the cache's own references. A test that takes one with getSkeDataPtr
        // must return it with removeSkeDataPtr, or the entry outlives the test.
        SkeletonCache::getInstance()->removeAllSkeleton();
        engine::FileUtils::getInstance()->setSearchPaths(saved_);
    }
    // Packs an export folder with the real tool into ske/<folder>[-enc].ske.
    std::string packExport(const ExportFolder& f, bool encrypt) {
        // The suffix keeps the plain and encrypted packages of one export apart, both as files and
        // as cache entries: hero gives hero.ske and hero-enc.ske.
        std::string name = f.name + (encrypt ? "-enc" : "") + ".ske";
        // The / binds before the +, so the name is appended to the finished path of the ske
        // folder.
        std::vector<std::string> argv = {packPath(), "ske", f.dir, assets_ / "ske/" + name};
        if (encrypt) argv.push_back("--encrypt");
        ProcessResult r = run(argv);
        // ASSERT_EQ can not be used in a function that returns a value, so a failed pack is
        // recorded here and the name is still returned.
        EXPECT_EQ(0, r.exitCode) << r.err;
        // The name goes back without "ske/": the cache's calls take it that way, while callbacks
        // and texture keys carry the folder.
        return name;
    }
    std::string packOwn(const std::string& folder) { return packExport(ownExportFolder(folder), false); }
    // Every export loads synchronously, plain and encrypted, with the counts of its JSON
    // and a texture per page named after the package and the page; removing it drops them.
    void loadSynchronously(const std::vector<ExportFolder>& folders);
    // A package of our own, from entry name and content.
    std::string packEntries(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
        writeZip(assets_ / "ske/" + name, entries);
        return name;
    }
    TempDir assets_;
    std::vector<std::string> saved_;
};

// One 4x4 page, body.png, wholly covered by the region box. A package using it needs an image
// entry of that name, and the skeleton's attachment must be called box.
const char* const kTinyAtlas = "\nbody.png\nsize: 4,4\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                               "box\n  rotate: false\n  xy: 0, 0\n  size: 4, 4\n  orig: 4, 4\n  offset: 0, 0\n  index: -1\n";
const char* const kTinyJson = R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","attachment":"box"}],
  "skins":{"default":{"s":{"box":{"width":4,"height":4}}}},"animations":{"idle":{}}})";

std::string tinyPng() { return solidPng(4, 4); }

// Takes one reference per package and gives it back before the next, so each pass starts without
// the entry. The expected counts come from the export's own JSON, not from the package. A failed
// ASSERT leaves this function at once and skips the remaining folders.
void SkeletonCacheTest::loadSynchronously(const std::vector<ExportFolder>& folders) {
    for (const ExportFolder& f : folders) {
        for (bool encrypt : {false, true}) {
            std::string name = packExport(f, encrypt);
            SkeData* entry = SkeletonCache::getInstance()->getSkeDataPtr(name);
            ASSERT_NE(nullptr, entry) << name;
            EXPECT_EQ(countsOfJson(readFile(f.path(".json"))), countsOf(entry)) << name;
            // The package name without .ske. With a page hero.png, hero-enc.ske must give the key
            // ske/hero-enc/hero.png, so the plain and encrypted packages never share a texture.
            const std::string stem = "ske/" + f.name + (encrypt ? "-enc" : "");
            // One texture per page, under the package's folder and the page's name.
            std::vector<std::string> expected;
            for (const auto& page : entry->atlas->pages()) expected.push_back(stem + "/" + page->name);
            // A copy, because the keys are checked again after the entry has been removed. Both
            // lists are sorted since the order of loading is not under test.
            std::vector<std::string> keys = entry->textureKeys;
            std::sort(keys.begin(), keys.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(expected, keys) << name;
            // Comparing the lists alone would also pass if both were empty; this asks for the page
            // named after the export.
            EXPECT_NE(std::find(keys.begin(), keys.end(), stem + "/" + f.stem + ".png"), keys.end()) << name;
            for (const std::string& key : keys)
                EXPECT_NE(nullptr, engine::TextureCache::getInstance()->getTextureForKey(key)) << key;
            for (const auto& page : entry->atlas->pages()) EXPECT_NE(nullptr, page->rendererObject) << name;
            SkeletonCache::getInstance()->removeSkeDataPtr(name);
            // findSkeData only looks up. getSkeDataPtr would load the package again, as its file
            // is still there.
            EXPECT_EQ(nullptr, SkeletonCache::getInstance()->findSkeData(name));
            for (const std::string& key : keys)
                EXPECT_EQ(nullptr, engine::TextureCache::getInstance()->getTextureForKey(key)) << key;
        }
    }
}

TEST_F(SkeletonCacheTest, OwnExportsLoadSynchronouslyWithTheirCounts) { loadSynchronously(ownExportFolders()); }

TEST_F(SkeletonCacheTest, EditorExportsLoadSynchronouslyWithTheirCounts) {
    SKIP_WITHOUT_EDITOR_EXPORTS();
    loadSynchronously(editorExportFolders());
}

TEST_F(SkeletonCacheTest, OwnExportsLoadAsynchronouslyFromScripts) {
    std::string names;
    // Builds the inside of a Lua table, such as "hero-enc.ske", with a comma after each name; Lua
    // accepts the last one.
    for (const ExportFolder& f : ownExportFolders()) names += "\"" + packExport(f, true) + "\",";
    // names and loaded are globals on purpose: the later script reads them after the frames have
    // run.
    ASSERT_EQ("", runScript("names = {" + names + R"(}
        loaded = {}
        local cache = valdor.SkeletonCache:getInstance()
        for _, n in ipairs(names) do
          assert(cache:addSkeletonFileInfoAsync(n, function(key) loaded[#loaded + 1] = key end) == n)
        end
    )"));
    ASSERT_TRUE(runFramesUntil([] { return SkeletonCache::getInstance()->pendingCount() == 0; }));
    // Answers must come in the order of the requests, each with the key "ske/" plus the name.
    EXPECT_EQ("", runScript(R"(
        assert(#loaded == #names, #loaded)
        for i, n in ipairs(names) do assert(loaded[i] == "ske/" .. n, loaded[i]) end
    )"));
    for (const ExportFolder& f : ownExportFolders()) {
        SkeData* entry = SkeletonCache::getInstance()->findSkeData(f.name + "-enc.ske");
        ASSERT_NE(nullptr, entry) << f.name;
        EXPECT_TRUE(entry->heldByCache);
        // An asynchronous load has no caller to hold the entry, so the single reference is the
        // cache's own.
        EXPECT_EQ(1, entry->getReferenceCount());
        EXPECT_EQ(countsOfJson(readFile(f.path(".json"))), countsOf(entry));
    }
}

TEST_F(SkeletonCacheTest, DuplicateInFlightAndCachedRequests) {
    std::string name = packOwn("hero");
    ASSERT_EQ("", runScript("calls = {} cache = valdor.SkeletonCache:getInstance()\n"
                            "cache:addSkeletonFileInfoAsync('" + name + "', function(k) calls[#calls+1] = 'first' end)\n"
                            "cache:addSkeletonFileInfoAsync('" + name + "', function(k) calls[#calls+1] = 'second' end)"));
    // The second request joins no queue: the name is already in flight.
    EXPECT_EQ(1, SkeletonCache::getInstance()->pendingCount());
    ASSERT_TRUE(runFramesUntil([] { return SkeletonCache::getInstance()->pendingCount() == 0; }));
    ASSERT_EQ("", runScript("cache:addSkeletonFileInfoAsync('" + name + "', function(k) calls[#calls+1] = 'cached' end)"));
    EXPECT_EQ(0, SkeletonCache::getInstance()->pendingCount());
    // Extra frames give a late callback time to arrive, so the count below proves that the
    // duplicate and the cached request are never answered.
    for (int i = 0; i < 10; ++i) engine::Director::getInstance()->mainLoop(0.05f);
    EXPECT_EQ("", runScript("assert(#calls == 1 and calls[1] == 'first', table.concat(calls, ','))"));
}

// The count of the first entry goes 1, 2 with two getSkeDataPtr calls, 1 after a removal, 2 when
// the cache takes its own reference, 1 after removeAllSkeleton, and the last removal frees it.
TEST_F(SkeletonCacheTest, ReferenceCounts) {
    SkeletonCache* cache = SkeletonCache::getInstance();
    std::string a = packOwn("hero"), b = packOwn("lizard");
    SkeData* entry = cache->getSkeDataPtr(a);
    ASSERT_EQ(entry, cache->getSkeDataPtr(a));
    EXPECT_EQ(2, entry->getReferenceCount());
    cache->removeSkeDataPtr(a);
    EXPECT_EQ(1, entry->getReferenceCount());
    EXPECT_EQ(entry, cache->getCacheSkeData(a));
    EXPECT_EQ(2, entry->getReferenceCount());
    EXPECT_TRUE(entry->heldByCache);
    // The cache holds at most one reference to an entry, so asking again adds nothing.
    cache->getCacheSkeData(a);
    EXPECT_EQ(2, entry->getReferenceCount());
    // Not loaded before, so this call loads it, with the cache as sole holder.
    SkeData* other = cache->getCacheSkeData(b);
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(1, other->getReferenceCount());
    cache->removeAllSkeleton();  // keeps what a node holds, drops the rest
    EXPECT_EQ(entry, cache->findSkeData(a));
    EXPECT_EQ(1, entry->getReferenceCount());
    EXPECT_FALSE(entry->heldByCache);
    EXPECT_EQ(nullptr, cache->findSkeData(b));
    cache->removeCacheSkeData(a);  // not held by the cache: nothing changes
    EXPECT_EQ(entry, cache->findSkeData(a));
    cache->removeSkeDataPtr(a);
    EXPECT_EQ(nullptr, cache->findSkeData(a));
    EXPECT_EQ(nullptr, cache->getSkeDataPtr("missing.ske"));
}

TEST_F(SkeletonCacheTest, EntryNamesTextureKeysAndAtlasDirectory) {
    SkeletonCache* cache = SkeletonCache::getInstance();
    std::string png = tinyPng();
    // The atlas entry is recognised even with an extension, unlike the JSON.
    packEntries("knight.ske", {{"atlas.txt", kTinyAtlas}, {"json", kTinyJson}, {"body.png", png}});
    SkeData* knight = cache->getSkeDataPtr("knight.ske");
    ASSERT_NE(nullptr, knight);
    EXPECT_EQ(std::vector<std::string>{"ske/knight/body.png"}, knight->textureKeys);
    ASSERT_EQ(1u, knight->atlas->pages().size());
    EXPECT_EQ(engine::TextureCache::getInstance()->getTextureForKey("ske/knight/body.png"),
              knight->atlas->pages()[0]->rendererObject);
    cache->removeSkeDataPtr("knight.ske");

    // Only the exact name "json" is the skeleton JSON.
    packEntries("squire.ske", {{"atlas", kTinyAtlas}, {"json.txt", kTinyJson}, {"body.png", png}});
    LogCapture log;
    EXPECT_EQ(nullptr, cache->getSkeDataPtr("squire.ske"));
    // The package did hold body.png, but a failed load must leave no texture behind.
    EXPECT_EQ(nullptr, engine::TextureCache::getInstance()->getTextureForKey("ske/squire/body.png"));
}

// Text entries need a byte for the terminating zero, so capacity - 1 fits and capacity does not.
// Images need none: capacity fits and one byte more does not.
TEST_F(SkeletonCacheTest, BufferLimits) {
    struct Case {
        const char* entry;
        size_t size;
        bool tooBig;
    } cases[] = {{"atlas", UnpackageSke::kAtlasCapacity - 1, false},
                 {"atlas", UnpackageSke::kAtlasCapacity, true},
                 {"json", UnpackageSke::kJsonCapacity - 1, false},
                 {"json", UnpackageSke::kJsonCapacity, true},
                 {"big.png", UnpackageSke::kImageCapacity, false},
                 {"big.png", UnpackageSke::kImageCapacity + 1, true}};
    int i = 0;
    for (const Case& c : cases) {
        std::string name = "limit" + std::to_string(i++) + ".ske";
        packEntries(name, {{c.entry, std::string(c.size, ' ')}});
        // Every case returns null, so only the log tells a refused entry from one that was read; a
        // capture per case keeps earlier messages out.
        LogCapture log;
        EXPECT_EQ(nullptr, SkeletonCache::getInstance()->getSkeDataPtr(name));  // no skeleton in there
        EXPECT_EQ(c.tooBig, log.contains("read zip file is too big.")) << c.entry << " " << c.size;
    }
}

TEST_F(SkeletonCacheTest, BrokenPackagesStillAnswerTheScript) {
    writeFile(assets_ / "ske/broken.ske", "not a zip");
    LogCapture log;
    EXPECT_EQ(nullptr, SkeletonCache::getInstance()->getSkeDataPtr("broken.ske"));
    EXPECT_TRUE(log.contains("can not open downloaded zip file ske/broken.ske"));
    // broken.ske exists but is no zip; absent.ske was never written. Both must be answered, or a
    // script waiting for its callback would hang.
    ASSERT_EQ("", runScript(R"(
        answered = {}
        local cache = valdor.SkeletonCache:getInstance()
        cache:addSkeletonFileInfoAsync("broken.ske", function(k) answered[#answered + 1] = k end)
        cache:addSkeletonFileInfoAsync("absent.ske", function(k) answered[#answered + 1] = k end)
    )"));
    ASSERT_TRUE(runFramesUntil([] { return SkeletonCache::getInstance()->pendingCount() == 0; }));
    EXPECT_EQ("", runScript(R"(assert(answered[1] == "ske/broken.ske" and answered[2] == "ske/absent.ske"))"));
    EXPECT_EQ(nullptr, SkeletonCache::getInstance()->findSkeData("broken.ske"));
}

TEST_F(SkeletonCacheTest, TheWorkerDrainsItsQueueOnQuit) {
    std::vector<std::string> names;
    for (const ExportFolder& f : ownExportFolders()) names.push_back(packExport(f, false));
    SkeletonCache* cache = SkeletonCache::getInstance();
    std::vector<std::string> done;
    // The callbacks write to a local by reference, so the queue must be empty before the test
    // returns.
    for (const auto& n : names) cache->addSkeletonFileInfoAsync(n, [&](const std::string& key) { done.push_back(key); }, {});
    cache->waitForQuit();  // returns once every queued request is unpacked
    // Quitting finishes only the unpacking; the callbacks still need frames on this thread.
    ASSERT_TRUE(runFramesUntil([&] { return cache->pendingCount() == 0; }));
    // Must stop the test on a mismatch, since the loop indexes done by the length of names.
    ASSERT_EQ(names.size(), done.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ("ske/" + names[i], done[i]);
        EXPECT_NE(nullptr, cache->findSkeData(names[i]));
    }
    // A later request starts a new worker.
    std::string again = packEntries("again.ske", {{"atlas", kTinyAtlas}, {"json", kTinyJson}, {"body.png", tinyPng()}});
    bool answered = false;
    cache->addSkeletonFileInfoAsync(again, [&](const std::string&) { answered = true; }, {});
    // Waits for the callback itself, not for an empty queue, which would also be true if the
    // request had been dropped.
    ASSERT_TRUE(runFramesUntil([&] { return answered; }));
}

}  // namespace
