// Shared set-up of the animation node tests. Main test thread.
#include "AnimationFixture.h"

#include <sndfile.h>

#include <cmath>

#include "SkeletonCache.h"
#include "audio/Audio.h"
#include "engine/base/Director.h"
#include "engine/io/FileUtils.h"
#include "engine/scene/Scene.h"
#include "support/ScriptHarness.h"
#include "support/SkeletonExports.h"

extern "C" {
#include <lua.h>
}
#include <tolua++.h>

using namespace testing_support;

namespace animation_test {

namespace {
// One page of 4 by 4 pixels with a single region, "box", that covers all of it. Images packed with
// this atlas should have that size.
const char* const kOwnAtlas = "\nbody.png\nsize: 4,4\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                              "box\n  rotate: false\n  xy: 0, 0\n  size: 4, 4\n  orig: 4, 4\n  offset: 0, 0\n  index: -1\n";
}  // namespace

// The file paths belong to a singleton that outlives the test, so the old ones are saved before
// the temporary folders replace them, and TearDown puts them back.
void AnimationTest::SetUp() {
    engine::FileUtils* files = engine::FileUtils::getInstance();
    savedSearchPaths_ = files->getSearchPaths();
    savedWritablePath_ = files->getWritablePath();
    files->setSearchPaths({assets_.path()});
    files->setWritablePath(writable_.path());
    scriptState();
    Audio::getInstance()->setCanPlayBackMusic(true);
    engine::Director::getInstance()->replaceScene(engine::Scene::create());
    ASSERT_EQ("", runScript("scene = engine.Director:getInstance():getRunningScene()"));
}

void AnimationTest::TearDown() {
    // The script's reference goes first; while the global held the scene, replacing it might not
    // free its nodes.
    runScript("scene = nil collectgarbage()");
    // A fresh scene drops every node of the test; the frame drains what they left.
    engine::Director::getInstance()->replaceScene(engine::Scene::create());
    engine::Director::getInstance()->mainLoop(kFrame);
    // Emptied only after the nodes are gone, and before the next test, which may pack different
    // content under the same name.
    SkeletonCache::getInstance()->removeAllSkeleton();
    engine::FileUtils::getInstance()->setSearchPaths(savedSearchPaths_);
    engine::FileUtils::getInstance()->setWritablePath(savedWritablePath_);
}

namespace {
// Returns the name relative to the ske folder. A failed pack is recorded with EXPECT, since ASSERT
// can't be used in a function that returns a value, so the name comes back even then.
std::string packFolder(const TempDir& assets, const std::string& name, const std::string& dir) {
    ProcessResult r = run({packPath(), "ske", dir, assets / "ske/" + name});
    EXPECT_EQ(0, r.exitCode) << r.err;
    return name;
}
}  // namespace

std::string AnimationTest::packExport(const std::string& name) {
    return packFolder(assets_, name + ".ske", ownExportFolder(name).dir);
}

std::string AnimationTest::packEditorExport(const std::string& folder) {
    return packFolder(assets_, folder + ".ske", fixturesDir() + "/skeletons/" + folder);
}

// Writes the archive directly, without the pack tool, so a test can choose the exact JSON. An
// empty `png` stands for a plain 4 by 4 image that fits the atlas.
std::string AnimationTest::packOwn(const std::string& name, const std::string& json, const std::string& png) {
    writeZip(assets_ / "ske/" + name,
             {{"atlas", kOwnAtlas}, {"json", json}, {"body.png", png.empty() ? solidPng(4, 4) : png}});
    return name;
}

void AnimationTest::writeEffect(const std::string& relativePath) {
    std::string path = assets_ / relativePath;
    writeFile(path, "");  // makes the folders
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(nullptr, file) << path;
    // 4410 samples at 44100 per second make a sound of a tenth of a second.
    std::vector<short> samples(4410);
    // A step of 0.06 radians per sample gives about 421 Hz, and the peak of 8000 stays well inside
    // the 16-bit range.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(8000 * std::sin(i * 0.06));
    sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

// Gives null when the global is not userdata. The object's type is not checked, so the caller must
// cast to the right one, and the pointer does not keep the object alive.
void* AnimationTest::globalObject(const char* name) {
    lua_State* L = scriptState();
    lua_getglobal(L, name);
    void* object = lua_isuserdata(L, -1) ? tolua_tousertype(L, -1, nullptr) : nullptr;
    lua_pop(L, 1);
    return object;
}

// Each frame gets the same fixed step, so animation time advances by n times kFrame however long
// the test really takes.
void AnimationTest::frames(int n) {
    for (int i = 0; i < n; ++i) engine::Director::getInstance()->mainLoop(kFrame);
}

}  // namespace animation_test
