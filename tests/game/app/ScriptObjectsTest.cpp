// Script objects and handlers at the script boundary, driven by real scripts: objects of
// the wrong class, dead objects and foreign userdata as `self`; a class whose engine base
// is not its first; handlers made inside coroutines; a listener fired inside a wrapper's
// own native call; archives of text, empty and precompiled chunks; late main-thread functions of a dead owner.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/base/Director.h"
#include "engine/base/Liveness.h"
#include "engine/base/Scheduler.h"
#include "engine/io/FileUtils.h"
#include "engine/scene/Scene.h"
#include "engine/script/LuaArgs.h"
#include "engine/script/LuaEngine.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"

using namespace engine::lua;
using testing_support::LogCapture;
using testing_support::runScript;

namespace {

// Each step is 1/64 s, which a float holds exactly, so frames(12) advances 0.1875 s. Finishing a
// frame also empties the autorelease pool, which several tests use to let objects die.
void frames(int n) {
    for (int i = 0; i < n; ++i) engine::Director::getInstance()->mainLoop(1.0f / 64);
}

// A class whose engine base comes second, so its Ref* and its own pointer differ.
struct Payload {
    virtual ~Payload() = default;
    // Takes up room ahead of the Ref part, so using a Ref* as a SecondBase* without adjusting it
    // would read the wrong bytes for value.
    long long padding[3] = {1, 2, 3};
};
class SecondBase : public Payload, public engine::Ref {
public:
    int value = 42;
};

int SecondBase_create(lua_State* L) {
    auto* object = new SecondBase();
    // The pool takes over the creation reference. The script's userdata holds none, so the object
    // dies at the end of the frame unless something retains it.
    object->autorelease();
    pushObject(L, object, "SecondBase");
    return 1;
}
int SecondBase_value(lua_State* L) {
    SecondBase* self = toObject<SecondBase>(L, 1);
    // The -1 cannot be mistaken for the 42 of a live object, so scripts can tell that toObject
    // gave null.
    pushInt(L, self ? self->value : -1);
    return 1;
}
// Calls its handler at once, the way a native operation may fire a listener, then reads
// its next argument and returns it.
int Fire_call(lua_State* L) {
    // Arguments 2 and 3 are read only after the handler has run, so a call that disturbed this
    // function's Lua stack would show up in the two results.
    engine::ScriptHandler handler = toHandler(L, 1);
    handler.call({7, "payload"});
    pushString(L, toString(L, 2));
    lua_pushvalue(L, 3);
    return 2;
}

class ScriptObjects : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Registered once for the suite, because the scripts of all its tests run in this one
        // state.
        lua_State* L = testing_support::scriptState();
        testing_support::registerClass(L, "SecondBase", "engine.Ref",
                                       {{"create", SecondBase_create}, {"value", SecondBase_value}});
        lua_register(L, "fireNow", Fire_call);
    }
    void SetUp() override {
        // Each test starts on a new scene, and the global is fetched again so that it does not
        // point at the scene of the test before.
        engine::Director::getInstance()->runWithScene(engine::Scene::create());
        ASSERT_EQ("", runScript("scene = engine.Director:getInstance():getRunningScene()"));
    }
    // What the scripts made and left goes with the frame's pool.
    void TearDown() override { frames(1); }
};

struct WrongSelf {
    // Methods are called with a dot, not a colon, so that the script can pass any object as self.
    const char* call;    // a script statement that must do nothing
    const char* result;  // expression that must hold afterwards ("" for none)
    const char* function, *got;  // what the log line names
};

TEST_F(ScriptObjects, AnObjectOfAnotherClassIsTreatedAsNil) {
    // Each row pairs a method with a self of an unrelated class. Userdata the engine did not make,
    // such as io.stdout or a newproxy, has no class name to report and is logged as plain
    // userdata.
    const WrongSelf cases[] = {
        {"r = valdor.UpdateEngine.RegLuaListener(engine.Node:create(), 'x', print)", "r == nil", "RegLuaListener",
         "engine.Node"},
        {"r = valdor.CGameConfig.GetString(valdor.Audio:getInstance(), 'a')", "r == nil", "GetString", "Audio"},
        {"r = valdor.CAnimation.playAnimation(engine.Scene:create(), 'move', true)", "r == false",
         "playAnimation", "engine.Scene"},
        {"valdor.SkeletonCache.removeAllSkeleton(valdor.CGameConfig:getInstance())", "", "removeAllSkeleton",
         "CGameConfig"},
        {"valdor.Audio.setCanPlayBackMusic(engine.Node:create(), true)", "", "setCanPlayBackMusic", "engine.Node"},
        {"r = engine.Node.getTag(valdor.CGameConfig:getInstance())", "r == 0", "getTag", "CGameConfig"},
        {"r = engine.UserDefault.getIntegerForKey(engine.Node:create(), 'k', 3)", "r == 0", "getIntegerForKey",
         "engine.Node"},
        {"r = engine.Node.getTag(io.stdout)", "r == 0", "getTag", "userdata"},
        {"r = engine.Node.getTag(newproxy(true))", "r == 0", "getTag", "userdata"},
        {"r = valdor.CGameConfig.GetString(io.stdout, 'a')", "r == nil", "GetString", "userdata"},
        {"r = SecondBase.value(engine.Node:create())", "r == -1", "value", "engine.Node"},
    };
    for (const WrongSelf& c : cases) {
        SCOPED_TRACE(c.call);
        LogCapture log;
        // The variable is set beforehand so that a check such as r == nil passes only when the
        // call really returned nil, not when it left r untouched.
        ASSERT_EQ("", runScript(std::string("r = 'unset'\n") + c.call));
        if (*c.result) EXPECT_EQ("", runScript(std::string("assert(") + c.result + ", tostring(r))"));
        // The closing comma makes the class name match in full: engine.Node would otherwise also
        // match a longer name that starts the same way. The count asks for one line per call.
        EXPECT_EQ(1, log.count(std::string(c.function) + ": argument 1 is of class " + std::string(c.got) + ","));
    }
    // After all the refused calls, a proper self still works and gets its default back.
    EXPECT_EQ("", runScript("assert(valdor.CGameConfig:getInstance():GetString('missing', 'dflt') == 'dflt')"));
}

TEST_F(ScriptObjects, NilAndClassTablesStayQuiet) {
    LogCapture log;
    // A nil, absent or numeric self and the class table itself give the same neutral results as a
    // wrong object, but without a log line, as they are not objects of another class.
    ASSERT_EQ("", runScript(R"(
        assert(engine.Node.getTag(nil) == 0)
        assert(engine.Node.getTag() == 0)
        assert(engine.Node.getTag(5) == 0)
        assert(valdor.CGameConfig.GetString(valdor.CGameConfig, 'a') == nil)
    )"));
    EXPECT_EQ(0, log.count("argument 1 is of class"));
}

TEST_F(ScriptObjects, DeadObjectsReadAsNil) {
    // Unretained script references: the objects die with the frame's pool, or when their
    // action completes and the manager lets it go.
    ASSERT_EQ("", runScript(R"(
        loose = engine.Node:create()
        bar = engine.ProgressTimer:create()
        scene:addChild(bar)
        act = valdor.LoadingBarFromTo:create(0.05, 0, 100)
        bar:runAction(act)
        shake = valdor.ShockMapAction:create(0.05, 3)
        bar:runAction(shake)
    )"));
    // Twelve frames make 0.1875 s, well past the 0.05 s of both actions, so they have completed
    // and been let go; loose already went with the first frame's pool.
    frames(12);
    LogCapture log;
    // The Lua variables outlive their objects, so each call here gets a dead self and must give a
    // zero, nil or false. Only bar is alive, held by the scene.
    ASSERT_EQ("", runScript(R"(
        assert(loose:getTag() == 0 and loose:getChildrenCount() == 0)
        loose:setTag(3)
        assert(act:getDuration() == 0 and act:reverse() == nil and act:clone() == nil)
        assert(shake:getDuration() == 0 and shake:isDone() == false)
        bar:runAction(act)
    )"));
    EXPECT_EQ(0, log.count("argument 1 is of class"));
    // Passing the dead action to a live node must add nothing to it.
    EXPECT_EQ("", runScript("assert(bar:getNumberOfRunningActions() == 0)"));
}

TEST_F(ScriptObjects, AnEngineBaseThatIsNotFirstIsFoundThroughIt) {
    // The count of 2 is the creation reference still owed to the pool plus the script's retain.
    // The release brings it back to 1, so the pool's own release at the end of the frame destroys
    // the object.
    EXPECT_EQ("", runScript(R"(
        local o = SecondBase:create()
        assert(o:value() == 42, o:value())
        o:retain()
        assert(o:getReferenceCount() == 2)
        o:release()
        keep = o
    )"));
    frames(1);
    EXPECT_EQ("", runScript("assert(keep:value() == -1)"));  // died with the pool
}

TEST_F(ScriptObjects, AListenerFiredInsideAWrapperLeavesItsArgumentsAlone) {
    // The handler builds a table and returns fifty values to put pressure on the stack; none of
    // them may reach the results of fireNow. The second half repeats this with a coroutine's own
    // stack beneath the native call.
    EXPECT_EQ("", runScript(R"(
        local seen = {}
        local kept, extra = fireNow(function(a, b) seen[1] = a; seen[2] = b; local t = {}
            for i = 1, 50 do t[i] = i end; return unpack(t) end, "kept", 9)
        assert(kept == "kept" and extra == 9, tostring(kept) .. " " .. tostring(extra))
        assert(seen[1] == 7 and seen[2] == "payload")
        -- The same from inside a coroutine.
        local co = coroutine.wrap(function()
            local k, e = fireNow(function(a) seen[3] = a; coroutine.running() end, "in", 1)
            coroutine.yield(k .. e)
        end)
        assert(co() == "in1" and seen[3] == 7)
    )"));
}

TEST_F(ScriptObjects, EngineHandlersMadeInCoroutinesRun) {
    // The coroutine yields, is never resumed and is not stored anywhere, so the handlers must work
    // without relying on it to stay alive.
    ASSERT_EQ("", runScript(R"(
        ticks, updates = 0, 0
        coroutine.wrap(function()
            local director = engine.Director:getInstance()
            entry = director:getScheduler():scheduleScriptFunc(function(dt) ticks = ticks + 1 end, 0, false)
            node = engine.Node:create()
            scene:addChild(node)
            node:scheduleUpdate(function(dt) updates = updates + 1 end)
            coroutine.yield()
        end)()
    )"));
    // An interval of 0 fires on each frame, so three frames give three ticks, matching the three
    // node updates.
    frames(3);
    EXPECT_EQ("", runScript(R"(
        assert(ticks == 3 and updates == 3, ticks .. " " .. updates)
        engine.Director:getInstance():getScheduler():unscheduleScriptEntry(entry)
        node:unscheduleUpdate()
    )"));
    // Two more frames after both were unscheduled must leave the counts at 3.
    frames(2);
    EXPECT_EQ("", runScript("assert(ticks == 3 and updates == 3)"));
}

TEST_F(ScriptObjects, UpdateListenersMadeInCoroutinesHearTheFirstReportAtOnce) {
    // update() reports 101 inside the wrapper's own call.
    testing_support::TempDir assets;
    testing_support::writeFile(assets / "revision.ccz", "7");
    engine::FileUtils* files = engine::FileUtils::getInstance();
    // The search paths are shared by the whole process. They are put back at the end, and only
    // EXPECT checks stand between, since a failed ASSERT would return before the restore.
    const std::vector<std::string> saved = files->getSearchPaths();
    files->addSearchPath(assets.path(), true);
    // No frame runs between update() and the check of heard, so both 101 and 102 must arrive
    // before the first resume returns. The yielded values show that the coroutine's locals
    // survived the callbacks, and the second resume releases the engine object.
    EXPECT_EQ("", runScript(R"(
        heard = {}
        local co = coroutine.create(function(url)
            local e = valdor.UpdateEngine:create(url)
            e:retain()
            assert(e:RegLuaListener("Error", function(ev) heard[#heard + 1] = ev.intValue end) == 0)
            local before = "still here"
            e:update()
            coroutine.yield(before, url)
            e:release()
        end)
        local ok, before, url = coroutine.resume(co, "http://127.0.0.1:1/")
        assert(ok and before == "still here" and url == "http://127.0.0.1:1/", tostring(before))
        assert(heard[1] == 101 and heard[2] == 102, table.concat(heard, ","))
        coroutine.resume(co)
    )"));
    files->setSearchPaths(saved);
}

TEST_F(ScriptObjects, ArchivesLoadTextChunksOnly) {
    testing_support::TempDir dir;
    // Bytecode of a chunk that would set a global, and a text chunk beside it.
    lua_State* L = testing_support::scriptState();
    // string.dump compiles the function without running it, so planted stays nil unless the
    // archived bytecode is executed.
    ASSERT_EQ("", runScript("bytecode = string.dump(function() planted = true end)"));
    lua_getglobal(L, "bytecode");
    // Bytecode can contain zero bytes, so the length is passed explicitly. The copy is made before
    // the pop, while the stack still keeps the Lua string alive.
    std::string bytecode(lua_tostring(L, -1), lua_objlen(L, -1));
    lua_pop(L, 1);
    testing_support::writeZip(dir / "game.ccz", {{"evil.lua", bytecode},
                                                 {"good.lua", "return 'good'"},
                                                 {"empty.lua", testing_support::encryptContent("")}});
    LogCapture log;
    // The result is 1 even though one entry is refused: a bad chunk is logged and skipped, and the
    // others still load.
    EXPECT_EQ(1, engine::LuaEngine::getInstance()->getLuaStack()->loadChunksFromZIP((dir / "game.ccz").c_str()));
    EXPECT_TRUE(log.contains("can not load evil.lua"));
    // The empty chunk returns nothing, and require then gives true, so it counts as loaded.
    EXPECT_EQ("", runScript(R"(
        assert(require("good") == "good")
        assert(require("empty") == true)
        assert(not pcall(require, "evil") and planted == nil)
        assert(loadstring(bytecode) ~= nil)  -- scripts' own loading is theirs to choose
    )"));
}

TEST(Liveness, LateMainThreadFunctionsFindTheirOwnerGone) {
    engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
    int ran = 0;
    auto owner = std::make_unique<engine::Liveness>();
    // The control case: with a living owner the queued function does run, which brings the count
    // to 1.
    scheduler->performFunctionInMainThread(*owner, [&] { ++ran; });
    scheduler->runFunctionsFromOtherThreads();
    EXPECT_EQ(1, ran);
    scheduler->performFunctionInMainThread(*owner, [&] { ++ran; });
    owner.reset();  // the owner dies before the queue is drained
    auto ended = std::make_unique<engine::Liveness>();
    scheduler->performFunctionInMainThread(*ended, [&] { ++ran; });
    ended->end();  // or ends while its members still stand
    scheduler->runFunctionsFromOtherThreads();
    // Still 1, so neither the function of the destroyed owner nor that of the ended one ran.
    EXPECT_EQ(1, ran);
}

}  // namespace
