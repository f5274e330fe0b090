// The engine core: reference counting and the pool, nodes, the scheduler and its
// main-thread queue, file search paths and the persistent user settings.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/io/FileUtils.h"
#include "engine/io/UserDefault.h"
#include "engine/scene/Scene.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// Drives the engine's process-wide singletons one frame at a time and checks what a frame runs,
// frees or leaves alone. The probe node appends its enter, exit and deletion to a vector owned by
// the test, so the order of events can be compared as one list. Singleton state outlives a test,
// so the tests that change the search paths or the writable path save the old value first and put
// it back at the end.
class Probe : public engine::Node {
public:
    static Probe* create(std::vector<std::string>* events, const std::string& name) {
        // The new object starts with one reference and autorelease leaves that one to the pool, so
        // the returned pointer outlasts the frame only if something retains it.
        Probe* p = new Probe(events, name);
        p->autorelease();
        return p;
    }
    ~Probe() override { _events->push_back(_label + ":deleted"); }
    void onEnter() override {
        engine::Node::onEnter();
        _events->push_back(_label + ":enter");
    }
    void onExit() override {
        engine::Node::onExit();
        _events->push_back(_label + ":exit");
    }
    void update(float) override { ++updates; }
    int updates = 0;

private:
    Probe(std::vector<std::string>* events, const std::string& name) : _events(events), _label(name) {}
    // Not owned; the vector must outlive the probe, whose destructor still writes to it.
    std::vector<std::string>* _events;
    std::string _label;
};

void frame() { engine::Director::getInstance()->mainLoop(1.0f / 60.0f); }

}  // namespace

TEST(Core, PoolDrainsAtTheEndOfAFrameAndParentsRetain) {
    std::vector<std::string> events;
    engine::Scene* scene = engine::Scene::create();
    engine::Director::getInstance()->runWithScene(scene);
    Probe* kept = Probe::create(&events, "kept");
    Probe::create(&events, "dropped");
    scene->addChild(kept);
    // One reference is the pool's pending release, the other the scene's; after the frame only the
    // scene's is left.
    EXPECT_EQ(2u, kept->getReferenceCount());
    frame();
    EXPECT_EQ(1u, kept->getReferenceCount());
    EXPECT_EQ((std::vector<std::string>{"kept:enter", "dropped:deleted"}), events);
    kept->scheduleUpdate();
    frame();
    frame();
    EXPECT_EQ(2, kept->updates);
    // The scene holds the last reference, so removal logs the exit and deletes the node at once;
    // kept must not be used afterwards.
    kept->removeFromParent();
    EXPECT_EQ((std::vector<std::string>{"kept:enter", "dropped:deleted", "kept:exit", "kept:deleted"}), events);
}

TEST(Core, SchedulerIntervalsPauseAndScriptlessEntries) {
    engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
    int everyFrame = 0, everyTenth = 0;
    int target = 0;
    scheduler->schedule([&](float) { ++everyFrame; }, &target, "frame", 0.0f, false);
    scheduler->schedule([&](float) { ++everyTenth; }, &target, "tenth", 0.1f, false);
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_EQ(60, everyFrame);
    // Sixty frames of 1/60 s make about one second, or ten intervals of 0.1 s; the tolerance
    // allows for rounding.
    EXPECT_NEAR(10, everyTenth, 1);
    scheduler->pauseTarget(&target);
    frame();
    EXPECT_EQ(60, everyFrame);
    scheduler->resumeTarget(&target);
    scheduler->unschedule("tenth", &target);
    frame();
    EXPECT_EQ(61, everyFrame);
    // The callbacks capture locals by reference, so none may stay scheduled once the test returns
    // and later tests run frames.
    scheduler->unscheduleAllForTarget(&target);
    frame();
    EXPECT_EQ(61, everyFrame);
}

TEST(Core, FunctionsFromOtherThreadsRunOnTheMainThreadInOrder) {
    engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
    std::vector<int> seen;
    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> allOnMain{true};
    std::thread worker([&] {
        // Each function keeps its own copy of i, since the loop is over by the time it runs; seen
        // needs no lock because the pushes happen in frame(), after the join.
        for (int i = 0; i < 100; ++i)
            scheduler->performFunctionInMainThread([&, i] {
                if (std::this_thread::get_id() != mainThread) allOnMain = false;
                seen.push_back(i);
            });
    });
    worker.join();
    EXPECT_TRUE(seen.empty());
    engine::Director::getInstance()->pause();
    frame();  // the queue drains even while paused
    engine::Director::getInstance()->resume();
    ASSERT_EQ(100u, seen.size());
    for (int i = 0; i < 100; ++i) EXPECT_EQ(i, seen[i]);
    EXPECT_TRUE(allOnMain);
}

TEST(Core, SearchPathsFrontInsertionWins) {
    TempDir a, b;
    writeFile(a / "res/x.txt", "from a");
    writeFile(b / "res/x.txt", "from b");
    writeFile(a / "only-a.txt", "a");
    engine::FileUtils* files = engine::FileUtils::getInstance();
    auto saved = files->getSearchPaths();
    files->setSearchPaths({a.path()});
    EXPECT_EQ("from a", files->getStringFromFile("res/x.txt"));
    files->addSearchPath(b.path(), true);
    EXPECT_EQ("from b", files->getStringFromFile("res/x.txt"));
    EXPECT_EQ(a / "only-a.txt", files->fullPathForFilename("only-a.txt"));
    EXPECT_EQ("", files->fullPathForFilename("missing.txt"));
    EXPECT_FALSE(files->isFileExist("res"));  // directories are not files
    // An absolute path comes back as it is, though b now stands in front with a file of the same
    // relative name.
    EXPECT_EQ(a / "res/x.txt", files->fullPathForFilename(a / "res/x.txt"));
    files->setSearchPaths(saved);
}

TEST(Core, UserSettingsPersistAcrossReloads) {
    TempDir dir;
    engine::FileUtils* files = engine::FileUtils::getInstance();
    std::string savedWritable = files->getWritablePath();
    files->setWritablePath(dir.path());
    // Dropping the instance makes the next getInstance() start from the temporary directory set
    // just above.
    engine::UserDefault::destroyInstance();
    engine::UserDefault* settings = engine::UserDefault::getInstance();
    EXPECT_EQ(7, settings->getIntegerForKey("release_num", 7));
    settings->setIntegerForKey("release_num", 331);
    settings->setBoolForKey("isPlayBackMusic", false);
    settings->setStringForKey("key with <odd> & chars", "v\"1");
    EXPECT_FALSE(exists(dir / "UserDefault.xml"));  // nothing written before flush
    ASSERT_TRUE(settings->flush());
    engine::UserDefault::destroyInstance();
    settings = engine::UserDefault::getInstance();
    EXPECT_EQ(331, settings->getIntegerForKey("release_num"));
    // The default is the opposite of the stored value, so false can only have come from the file.
    EXPECT_FALSE(settings->getBoolForKey("isPlayBackMusic", true));
    EXPECT_EQ("v\"1", settings->getStringForKey("key with <odd> & chars"));
    EXPECT_FALSE(exists(dir / "UserDefault.xml.tmp"));
    files->setWritablePath(savedWritable);
    engine::UserDefault::destroyInstance();
}
