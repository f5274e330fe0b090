// The install of a package off the main thread: frames go on between its steps while its
// reports and events keep the order of an install done at once, and an engine released
// during the decode or the unpack stops it, leaving no staging, journal or half release.
#include "UpdateFixture.h"

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/io/UserDefault.h"
#include "support/ScriptHarness.h"

extern "C" {
#include <lua.h>
}

using namespace testing_support;
using namespace updatetest;

namespace {

// Numbers the frames in the Lua global "frame" while it lives.
class FrameCounter {
public:
    FrameCounter() {
        engine::Director::getInstance()->getScheduler()->schedule(
            [this](float) {
                lua_State* L = scriptState();
                lua_pushinteger(L, ++_frames);
                lua_setglobal(L, "frame");
            },
            this, "frames", 0.0f, false);
    }
    ~FrameCounter() { engine::Director::getInstance()->getScheduler()->unschedule("frames", this); }

private:
    lua_Integer _frames = 0;
};

// Entries that do not compress: the unpack has real work to do.
Entries bigEntries() {
    Entries entries;
    for (int i = 0; i < 8; ++i)
        entries.emplace_back("res/big/part" + std::to_string(i) + ".bin", noise(512 << 10, 11 + i));
    return entries;
}

}  // namespace

TEST_F(UpdateTest, InstallRunsBetweenFramesInTheSameOrder) {
    FrameCounter frames;
    const size_t s1 = addPackage("p1.zip", bigEntries());
    const size_t s2 = addPackage("p2.zip", {{"res/two.txt", "two"}}, true);
    server().setVersion(versionFile(entry("patch", 2, 300, s1, 0, 1001, "p1.zip") +
                                    entry("patch", 3, 301, s2, 0, 1001, "p2.zip")));
    ASSERT_EQ("", runScript("frameAt = {} onEvent = function(e, t) frameAt[t] = frameAt[t] or frame end"));
    startRun();
    ASSERT_TRUE(waitFor("finished")) << trace();
    EXPECT_EQ(kRequestOk + " " + kCheckStartFirstRun + " " + kVersionAccepted + " " +
                  seq({R::PatchEntry, R::PatchSized, R::PatchEntry, R::PatchSized, R::BeforeRevisions}) + " " +
                  packageRounds({{"p1.zip", s1}, {"p2.zip", s2}}, true),
              trace());
    // The download's end starts the decode; its end the unpack, a frame later at least;
    // the unpack's end the reports after it, again a frame later.
    EXPECT_EQ(lua("frameAt.E121"), lua("frameAt.E124"));
    EXPECT_EQ("true", lua("frameAt.E124 < frameAt.E125 and frameAt.E125 < frameAt.E126"));
    for (const auto& file : bigEntries()) EXPECT_TRUE(readFile(patchDir() + file.first) == file.second);
    EXPECT_EQ("two", readFile(patchDir() + "res/two.txt"));
    EXPECT_EQ(3, engine::UserDefault::getInstance()->getIntegerForKey("release_num"));
}

// Released by the scripts at each step of the install: nothing more is reported, the
// worker is gone with the engine, and the patch directory holds the package whole or not
// at all, with no staging or journal beside it.
TEST_F(UpdateTest, ReleasedDuringTheInstallStopsIt) {
    for (const UpdateReport point : {R::BeforeDecode, R::BeforeUnpack, R::Unpacked}) {
        SCOPED_TRACE(E(point));
        TearDown();
        SetUp();
        LogCapture log;
        const Entries entries = bigEntries();
        size_t size = addPackage("p.zip", entries);
        server().setVersion(versionFile(entry("patch", 2, 300, size, 0, 1001, "p.zip")));
        ASSERT_EQ("", runScript("onEvent = function(e, t) if eng and t == '" + E(point) +
                                "' then eng:release() eng = nil end end"));
        startRun();
        ASSERT_TRUE(waitFor("eng == nil")) << trace();
        const size_t length = tokens(true).size();
        runFramesFor(0.3);
        EXPECT_EQ(length, tokens(true).size()) << trace(true);
        EXPECT_EQ(1, log.count("UpdateEngine::~UpdateEngine"));
        EXPECT_FALSE(exists(_writable + "patch/0/patch1000.staging"));
        EXPECT_FALSE(exists(_writable + "patch/install.journal"));
        size_t present = 0;
        for (const auto& file : entries)
            if (exists(patchDir() + file.first)) {
                ++present;
                EXPECT_TRUE(readFile(patchDir() + file.first) == file.second) << file.first;
            }
        EXPECT_TRUE(present == 0 || present == entries.size()) << present;
        if (point == R::BeforeDecode) EXPECT_EQ(0u, present);  // the unpack never starts
        if (point == R::Unpacked) EXPECT_EQ(entries.size(), present);
    }
}
