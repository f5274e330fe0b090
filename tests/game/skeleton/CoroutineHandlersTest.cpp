// Every skeleton function that takes a script handler, called from inside a coroutine
// that has finished by the time the handler runs: the handler still runs, with its
// arguments. Main test thread.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

extern "C" {
#include <lua.h>
}

#include "AnimationFixture.h"
#include "OwnSkeletons.h"
#include "support/ScriptHarness.h"

using namespace testing_support;

namespace animation_test {
namespace {

class CoroutineHandlersTest : public AnimationTest {
protected:
    static bool holds(const std::string& condition) {
        EXPECT_EQ("", runScript("probe = (" + condition + ")"));
        lua_State* L = scriptState();
        lua_getglobal(L, "probe");
        bool value = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return value;
    }
};

struct HandlerCase {
    const char* setup;  // runs inside a coroutine; sets `got` from its handler
    const char* check;  // holds once the frames have run
};

TEST_F(CoroutineHandlersTest, HandlersGivenInsideCoroutinesRun) {
    packOwn("voice.ske", kVoiceJson);
    packOwn("async.ske", kVoiceJson);
    const HandlerCase cases[] = {
        {"valdor.SkeletonCache:getInstance():addSkeletonFileInfoAsync('async.ske', function(key) got = key end)",
         "got == 'ske/async.ske'"},
        {"local n = valdor.CAnimation:create('voice.ske', 'sing', false) scene:addChild(n)\n"
         "n:setEventListener(function(track, e) got = got or e.data.name end)",
         "got == 'Music'"},
        {"local n = valdor.CAnimation:create('voice.ske') scene:addChild(n)\n"
         "n:playAnimation('sing', function(track, loops) got = track .. ':' .. loops end)",
         "got == '0:1'"},
        {"local n = valdor.CAnimation:create('voice.ske', 'sing', false) scene:addChild(n)\n"
         "n:setCompleteListener(function(track, loops) got = 'complete' end)",
         "got == 'complete'"},
        {"local n = valdor.CAnimationInGame:create('voice.ske', 0) scene:addChild(n)\n"
         "n:playAnimation('battle', function(track, loops, name) got = name end)",
         "got == 'battle'"},
        {"local n = valdor.CAnimationInGame:create('voice.ske', 0) scene:addChild(n)\n"
         "n:setEventListener(function(track, e) got = e.stringValue end) n:playAnimation('battle', false)",
         "got == 'battle.wav'"},
    };
    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(c.setup);
        ASSERT_EQ("", runScript(std::string("got = nil\n"
                                            "local co = coroutine.create(function()\n") +
                                c.setup +
                                "\ncoroutine.yield() end)\n"
                                "assert(coroutine.resume(co)) assert(coroutine.resume(co))\n"
                                "assert(coroutine.status(co) == 'dead') collectgarbage()"));
        // The cache's worker runs on its own clock: give it real time between frames.
        for (int i = 0; i < 1000 && !holds(c.check); ++i) {
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ("", runScript(std::string("assert(") + c.check + ", tostring(got))"));
        ASSERT_EQ("", runScript("scene:removeAllChildren()"));
        frames(1);
    }
}

}  // namespace
}  // namespace animation_test
