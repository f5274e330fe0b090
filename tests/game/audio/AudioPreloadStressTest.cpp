// The effect preloader under load: many effects queued (some twice, some marked for
// deletion) while the main thread plays, deletes and mixes. Built for every tree; its
// point is the TSan run. Test main thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/Audio.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/io/FileUtils.h"
#include "engine/io/UserDefault.h"
#include "support/TestSupport.h"
#include "support/ToneFiles.h"

using namespace testing_support;

namespace {

TEST(AudioPreloadStress, KeptEffectsAllLoadWhileTheMainThreadPlaysAndDeletes) {
    TempDir dir;
    engine::FileUtils* files = engine::FileUtils::getInstance();
    files->setWritablePath(dir.path() + "/");
    files->setSearchPaths({dir.path() + "/"});
    engine::UserDefault::destroyInstance();  // the sound switch from this directory: on

    constexpr int kEffects = 32;
    std::vector<std::string> paths;
    for (int i = 0; i < kEffects; ++i) {
        paths.push_back("sfx/e" + std::to_string(i) + ".wav");
        ASSERT_TRUE(toneFiles::writeTone(dir / paths.back(), toneFiles::Format::Wav, 22050, 1, 220.0 + i, 0.3, 0.5));
    }
    auto kept = [](int i) { return i % 2 == 1; };
    Audio* audio = Audio::getInstance();
    // Kept before anything plays them: a path marked for deletion once stays marked.
    for (int i = 0; i < kEffects; ++i)
        if (kept(i)) audio->addUndeleteEffect(paths[i].c_str());
    engine::SimpleAudioEngine* engine = engine::SimpleAudioEngine::getInstance();
    auto cached = [&](int i) { return engine->isEffectCached(files->fullPathForFilename(paths[i]).c_str()); };

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int i = 0; i < kEffects; ++i) {
            audio->addEffectAsync(paths[i].c_str(), !kept(i));
            audio->addEffectAsync(paths[i].c_str(), !kept(i));
            audio->playEffect(paths[(i * 7) % kEffects].c_str(), false);
            if (i % 9 == 0) audio->deleteEffect();
            engine->update(0.01f);
        }
        ASSERT_TRUE(runFramesUntil([&] {
            engine->update(0.01f);
            for (int i = 0; i < kEffects; ++i)
                if (kept(i) && !cached(i)) return false;
            return true;
        }, 20));
        audio->deleteEffect();
        for (int i = 0; i < kEffects; ++i)
            if (kept(i)) EXPECT_TRUE(cached(i)) << paths[i] << " is kept off the delete list";
    }
    engine->stopAllEffects();
}

}  // namespace
