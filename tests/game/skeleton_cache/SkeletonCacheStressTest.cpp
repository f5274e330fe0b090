// The skeleton cache's worker under load: bursts of requests with duplicates in flight and
// unreadable packages, the worker told to quit at every point of a burst and started again
// by the next request. Built for every tree; its point is the TSan run. Test main thread.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "SkeletonCache.h"
#include "engine/io/FileUtils.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

TEST(SkeletonCacheStress, EveryRequestIsAnsweredOnceWhereverTheWorkerQuits) {
    TempDir assets;
    const std::string hero = readFile(binaryDir() + "/demo-assets/ske/hero.ske");  // packed by the build
    ASSERT_FALSE(hero.empty());
    constexpr int kNames = 24;
    auto name = [](int i) { return "s" + std::to_string(i) + ".ske"; };
    auto broken = [](int i) { return i % 5 == 4; };
    for (int i = 0; i < kNames; ++i)
        writeFile(assets / ("ske/" + name(i)), broken(i) ? std::string("not a package") : hero);

    engine::FileUtils* files = engine::FileUtils::getInstance();
    const std::vector<std::string> saved = files->getSearchPaths();
    files->setSearchPaths({assets.path() + "/"});
    scriptState();  // the script engine the cache releases handlers in
    SkeletonCache* cache = SkeletonCache::getInstance();

    for (int round = 0; round < kNames / 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::map<std::string, int> answers;
        for (int i = 0; i < kNames; ++i) {
            cache->addSkeletonFileInfoAsync(name(i), [&answers](const std::string& key) { ++answers[key]; }, {});
            // The same name while it is in flight is never answered.
            cache->addSkeletonFileInfoAsync(name(i), [&answers](const std::string& key) { ++answers["again " + key]; }, {});
            if (i == 2 * round) cache->waitForQuit();  // returns once the queued requests are unpacked
        }
        if (round % 3 == 0) cache->waitForQuit();
        ASSERT_TRUE(runFramesUntil([&] { return cache->pendingCount() == 0; }, 60));
        EXPECT_EQ(static_cast<size_t>(kNames), answers.size());
        for (const auto& kv : answers) EXPECT_EQ(1, kv.second) << kv.first;
        for (int i = 0; i < kNames; ++i)
            EXPECT_EQ(!broken(i), cache->findSkeData(name(i)) != nullptr) << name(i);
        cache->removeAllSkeleton();
    }
    cache->waitForQuit();
    files->setSearchPaths(saved);
}

}  // namespace
