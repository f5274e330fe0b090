// The SDK message router and the JNI proxy, in this process with the real JVM and the Java
// stand-in SDK: scripts send router messages, the stand-in answers on its main-thread
// queue, and the answers come back to the scripts on a later frame.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <thread>

#include "JavaPart.h"
#include "app/GameApplication.h"
#include "engine/jni/JniHelper.h"
#include "engine/script/LuaArgs.h"
#include "sdk/GameProxy.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"

using namespace sdktest;
using testing_support::LogCapture;
using testing_support::runScript;

namespace {

const char* const kProxy = "com/valdor/publisher/GameProxyNativeStub";

// `events` collects what the routers' listeners get: name, data and the frame.
const char* const kPrelude = R"(
    events = {}
    director = engine.Director:getInstance()
    function listen(r, name)
        return r:RegLuaListener(name, function(e)
            events[#events + 1] = { name = e.name, data = e.data, frame = director:getTotalFrames() }
        end)
    end
    router = valdor.OrvelMessage:create()
    listen(router, "ORVEL_S2C_LOGIN")
    listen(router, "ORVEL_S2C_EXIT")
)";

// The value of a script expression, as text.
std::string lua(const std::string& expr) {
    // The result travels through a global as text, so nil reads as "nil" and numbers need
    // std::stoi. When the expression raises an error, the failure is recorded here but last_value
    // keeps its previous content, and that is what comes back.
    EXPECT_EQ("", runScript("last_value = tostring(" + expr + ")"));
    lua_State* L = testing_support::scriptState();
    lua_getglobal(L, "last_value");
    std::string value = engine::lua::toString(L, -1);
    lua_pop(L, 1);
    return value;
}

// Needs the prelude to have run, since `events` is a script global that it creates.
int eventCount() { return std::stoi(lua("#events")); }

class Router : public ::testing::Test {
protected:
    // Runs before each test and is also called by hand where one test needs several fresh rounds.
    // The frames come before the prelude because the listeners look `events` up as a global: an
    // old router's answer delivered later would land in the new table.
    void SetUp() override {
        ASSERT_NE(nullptr, javaEnv());
        answers("");
        // Answers still queued by an earlier case go nowhere this case looks.
        for (int i = 0; i < 3; ++i) frame();
        // Emptied after the frames, so that proxy calls made while late answers were delivered are
        // dropped too.
        javaCall(kProxy, "forgetJournal");
        ASSERT_EQ("", runScript(kPrelude));
    }

    // Sends the login from inside a frame, with the router's own listener set, and waits
    // for its answer.
    void login() {
        // The entry unschedules itself first, so the login is sent just once. The listener is set
        // before the request, and answered_inside records whether an answer arrived before
        // dispatchEvent returned.
        ASSERT_EQ("", runScript(R"(
            local scheduler = director:getScheduler()
            local entry
            entry = scheduler:scheduleScriptFunc(function()
                scheduler:unscheduleScriptEntry(entry)
                router:dispatchEvent("ORVEL_SET_USER_LS")
                sent_at = director:getTotalFrames()
                router:dispatchEvent("ORVEL_C2S_LOGIN", "")
                answered_inside = #events
            end, 0, false)
        )"));
        // A failed ASSERT here leaves only login(), not the test that called it; the caller then
        // goes on with no event.
        ASSERT_TRUE(framesUntil([] { return eventCount() >= 1; }));
        EXPECT_EQ("0", lua("answered_inside"));
        // The event's frame number must be strictly greater than the sending one, so an answer
        // later in the same frame fails as well.
        EXPECT_GT(std::stoi(lua("events[1].frame")), std::stoi(lua("sent_at")));
    }
};

// dispatchEvent returns a code and the data. The code is 1 for a handled id, 2 for an unknown one
// and 0 for role data that does not parse, such as {"userAccount": or empty text. Valid JSON
// without a string userAccount still gives 1 and logs an empty account. The hardware and role ids
// return without any proxy call.
TEST_F(Router, RequestsReachTheProxy) {
    struct Case {
        const char* id;
        const char* data;  // null: left out
        int result;
        std::vector<std::string> journal;
        const char* logged;  // a whole line the request logs, or null
    } cases[] = {
        {"ORVEL_C2S_LOGIN", "", 1, {"login:"}, "I/JNIMsg: 调用Login方法完毕"},
        {"ORVEL_C2S_LOGIN", nullptr, 1, {"login:"}, nullptr},
        {"ORVEL_C2S_LOGIN", "名前 😀", 1, {"login:名前 😀"}, nullptr},
        {"ORVEL_C2S_LOGOUT", "bye", 1, {"logout:bye"}, nullptr},
        {"ORVEL_C2S_UPDATE", "{\"level\":3}", 1, {"setExtData:{\"level\":3}"}, nullptr},
        {"ORVEL_C2S_OPEN_NOTICE", "n1", 1, {"openNotice:n1"}, nullptr},
        {"ORVEL_SET_USER_LS", "ignored", 1, {"setUserListener"}, "I/JNIMsg: setUserListener完毕"},
        {"ORVEL_C2S_HARD", "hw", 1, {}, nullptr},
        {"ORVEL_C2S_ROLE", "{\"userAccount\":\"acc7\"}", 1, {},
         "D/engine: OrvelMessage::SetRoleInfo(const std::string& json)...acc7"},
        {"ORVEL_C2S_ROLE", "{\"userAccount\":7}", 1, {}, "D/engine: OrvelMessage::SetRoleInfo(const std::string& json)..."},
        {"ORVEL_C2S_ROLE", "{\"other\":1}", 1, {}, "D/engine: OrvelMessage::SetRoleInfo(const std::string& json)..."},
        {"ORVEL_C2S_ROLE", "[1,2]", 1, {}, "D/engine: OrvelMessage::SetRoleInfo(const std::string& json)...endendend"},
        {"ORVEL_C2S_ROLE", "{\"userAccount\":", 0, {}, "D/engine: OrvelMessage::SetRoleInfo json:{\"userAccount\":"},
        {"ORVEL_C2S_ROLE", "", 0, {}, nullptr},
        {"NO_SUCH_ID", "x", 2, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + (c.data ? c.data : "(none)"));
        javaCall(kProxy, "forgetJournal");
        LogCapture log;
        // The level-two long bracket lets JSON through without escaping. With plain [[ ]] the case
        // [1,2] would break, because its own bracket would close the string one character early. A
        // null leaves out the comma and the argument altogether.
        const std::string data = c.data ? std::string(", [==[") + c.data + "]==]" : "";
        const std::string call = "router:dispatchEvent(\"" + std::string(c.id) + "\"" + data + ")";
        ASSERT_EQ("", runScript("r1, r2 = " + call));
        EXPECT_EQ(std::to_string(c.result), lua("r1"));
        // The second result echoes the data unchanged, and data left out comes back as an empty
        // string.
        EXPECT_EQ(c.data ? c.data : "", lua("r2"));
        EXPECT_EQ(c.journal, journal());
        const std::vector<std::string> lines = log.lines();
        // Whole lines are compared, not fragments: the line with an empty account is a prefix of
        // the one ending in acc7, so a substring search could not tell them apart.
        if (c.logged) EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), c.logged));
    }
}

TEST_F(Router, LoginAnswers) {
    struct Case {
        const char* name;
        std::string answers;
        int result;
        std::vector<std::string> user;  // expected record, member by member; empty for none
    } cases[] = {
        {"built-in user", "", 0,
         {"userId=100001", "channelUserID=qx_100001", "channelID=0", "channelLabel=zi_vive", "userName=Tester",
          "token=built-in-test-token", "productCode=valdor"}},
        {"own user",
         R"({"login":{"user":{"productCode":"p9","userName":"Ærø \"😀\"","token":"s3cr3t-T0K","userId":"u1",
             "channelId":"c2","channelUserId":"cu3","channelLabel":"lab"},"extra":"ex"}})",
         0,
         {"userId=u1", "channelUserID=cu3", "channelID=c2", "channelLabel=lab", "userName=Ærø \"😀\"",
          "token=s3cr3t-T0K", "productCode=p9"}},
        {"failure", R"({"login":{"failure":{"code":"E42","message":"no s3cr3t-T0K"}}})", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's own call covers just the first round. Without a new `events` table,
        // login() would find the previous case's answer and return at once. It must also come
        // before answers(), because it resets them.
        SetUp();
        answers(c.answers);
        // Opened before the login, so the search for tokens below covers the request as well as
        // the answer.
        LogCapture log;
        login();
        ASSERT_EQ("ORVEL_S2C_LOGIN", lua("events[1].name"));
        rapidjson::Document outer;
        const std::string data = lua("events[1].data");
        ASSERT_FALSE(outer.Parse(data.c_str()).HasParseError()) << data;
        ASSERT_EQ(2u, outer.MemberCount()) << data;
        EXPECT_EQ(std::string("result"), outer.MemberBegin()->name.GetString());
        EXPECT_EQ(c.result, outer["result"].GetInt());
        // The event member is itself JSON text inside a JSON string, so a successful login is
        // parsed twice: once for the envelope and once for the user record.
        const std::string event = outer["event"].GetString();
        if (c.user.empty()) {
            EXPECT_EQ("{\"result\":" + std::to_string(c.result) + ",\"event\":\"\"}", data);
        } else {
            // Members are gathered in document order and compared as a list, so a changed order
            // fails just like a changed value. The ids are expected as strings, even "0".
            rapidjson::Document record;
            ASSERT_FALSE(record.Parse(event.c_str()).HasParseError()) << event;
            std::vector<std::string> members;
            for (auto m = record.MemberBegin(); m != record.MemberEnd(); ++m)
                members.push_back(std::string(m->name.GetString()) + "=" + m->value.GetString());
            EXPECT_EQ(c.user, members);
            // substr(7) cuts off "userId=", which is seven characters: "userId=u1" leaves "u1",
            // and the expected line is "I/JniSDK: u1".
            EXPECT_TRUE(log.contains("I/JniSDK: " + c.user[0].substr(7))) << "the user id is logged";
        }
        // The failure case puts the same token text into its message, so this also shows that the
        // failure message does not reach the log.
        for (const std::string& line : log.lines()) {
            EXPECT_EQ(std::string::npos, line.find("s3cr3t-T0K")) << line;
            EXPECT_EQ(std::string::npos, line.find("built-in-test-token")) << line;
        }
    }
}

TEST_F(Router, LogoutsAfterALogin) {
    // The game logs out; then the SDK ends a session by itself.
    login();
    ASSERT_EQ("", runScript(R"(router:dispatchEvent("ORVEL_C2S_LOGOUT", "x"))"));
    // The login's answer is still in the table, so the logout's answer is the second event.
    ASSERT_TRUE(framesUntil([] { return eventCount() >= 2; }));
    EXPECT_EQ(R"({"result":2,"event":""})", lua("events[2].data"));

    // Starts the count again from zero, with a new router, before the second scenario.
    SetUp();
    answers(R"({"logoutAfter":0.05})");
    login();
    // No script request triggers this event; it comes after the logoutAfter delay, so the wait
    // allows 2000 frames instead of the default 600.
    ASSERT_TRUE(framesUntil([] { return eventCount() >= 2; }, 2000));
    // The pattern captures the single digit after "result":, so this reads the code without
    // parsing the event.
    EXPECT_EQ("0", lua("events[1].data:match('\"result\":(%d)')"));
    EXPECT_EQ(R"({"result":2,"event":""})", lua("events[2].data"));
}

// Frames call into Java only when Java has posted something.
TEST_F(Router, OnlyFramesAfterAPostDrainTheJavaQueue) {
    const char* queue = "com/valdor/game/MainThread";
    // The counter is read first and later values are compared with it, as earlier tests in the
    // same process have drained the queue too.
    const int before = javaInt(queue, "drains");
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(before, javaInt(queue, "drains"));
    ASSERT_EQ("", runScript(R"(router:dispatchEvent("ORVEL_SET_USER_LS") router:dispatchEvent("ORVEL_C2S_LOGOUT"))"));
    for (int i = 0; i < 20; ++i) frame();
    // One drain for twenty frames: the frame after the post empties the queue, and the other
    // nineteen do not call into Java.
    EXPECT_EQ(before + 1, javaInt(queue, "drains"));
    EXPECT_EQ(1, eventCount());
}

// Two rules meet here. For the proxy, the later setUserListener replaces the earlier one; for one
// router and event name, the first script function stays.
TEST_F(Router, TheLatestUserListenerAndTheFirstScriptListenerWin) {
    ASSERT_EQ("", runScript(R"(
        second = valdor.OrvelMessage:create()
        assert(second ~= router)
        again = listen(second, "ORVEL_S2C_LOGIN")
        first_handler = second:RegLuaListener("ORVEL_S2C_LOGIN", function() events[#events + 1] = "replaced" end)
        router:dispatchEvent("ORVEL_SET_USER_LS")
        second:dispatchEvent("ORVEL_SET_USER_LS")
        router:dispatchEvent("ORVEL_C2S_LOGIN")
    )"));
    // Registering returns 0 when the function is taken and 1 when the name already has one. The
    // refused function would have added the text "replaced", which the type check below would
    // catch.
    EXPECT_EQ("0", lua("again"));
    EXPECT_EQ("1", lua("first_handler"));
    ASSERT_TRUE(framesUntil([] { return eventCount() >= 1; }));
    // Extra frames give a second answer, from the first router's listener, time to show up.
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(1, eventCount());
    // Both routers listen the same way; only the second's listener is the proxy's.
    EXPECT_EQ("table", lua("type(events[1])"));
    // The manifest is read when the answer is delivered, not on the request, so a single entry
    // also means a single delivery.
    EXPECT_EQ(journal(), (std::vector<std::string>{"setUserListener", "setUserListener", "login:",
                                                   "getAndroidManifestMeta:CHANNEL_LABEL"}));
}

TEST_F(Router, TheProxyObjectIsFetchedOnce) {
    ASSERT_EQ("", runScript(R"(router:dispatchEvent("ORVEL_C2S_OPEN_NOTICE", "first"))"));
    // Taken after one request, when the proxy object has surely been asked for. The seven further
    // calls below, five updates, a logout and the role data, must leave it unchanged.
    const int asked = javaInt(kProxy, "instancesAsked");
    EXPECT_GE(asked, 1);
    ASSERT_EQ("", runScript(R"(
        for i = 1, 5 do router:dispatchEvent("ORVEL_C2S_UPDATE", tostring(i)) end
        router:dispatchEvent("ORVEL_C2S_LOGOUT")
    )"));
    // The null third argument has to reach Java without a crash; the journal shows it as the empty
    // place between two bars.
    GameProxy::SetQXRoleData("a", "b", nullptr, "d", "e");
    EXPECT_EQ(asked, javaInt(kProxy, "instancesAsked"));
    EXPECT_EQ("setQXRoleData:a|b||d|e", journal().back());
}

TEST_F(Router, CallbacksAndRequestsFromAnotherThreadAreRefused) {
    // A complete login first proves that the bridge works on this thread, and leaves exactly one
    // event to compare with afterwards.
    login();
    LogCapture log;
    std::thread other([] {
        // A JNIEnv is valid only on its own thread, so this one must be obtained here and not
        // taken over from the main thread.
        JNIEnv* env = engine::JniHelper::getEnv();
        ASSERT_NE(nullptr, env);
        jclass callbacks = env->FindClass("com/valdor/publisher/ProxyCallbacks");
        ASSERT_NE(nullptr, callbacks);
        // Calls the Java callbacks as an SDK would from a thread of its own, which takes them into
        // the native side off the main thread.
        env->CallStaticVoidMethod(callbacks, env->GetStaticMethodID(callbacks, "prepared", "()V"));
        jstring reason = env->NewStringUTF("elsewhere");
        env->CallStaticVoidMethod(callbacks, env->GetStaticMethodID(callbacks, "onLogout", "(Ljava/lang/String;)V"),
                                  reason);
        env->CallStaticVoidMethod(callbacks, env->GetStaticMethodID(callbacks, "qxExitCallBackNo3rd", "()V"));
        // A refusal is only logged. A pending Java exception would make most later JNI calls on
        // this thread illegal.
        EXPECT_FALSE(env->ExceptionCheck());
        GameProxy::Login("from elsewhere");
        // A native thread has no Java method return that would free its local references, so they
        // are released by hand.
        env->DeleteLocalRef(reason);
        env->DeleteLocalRef(callbacks);
    });
    // Joined before the checks, so the log and the event count are read after everything the other
    // thread did.
    other.join();
    EXPECT_TRUE(log.contains("E/JNIMsg: prepared again from another thread; the first stays"));
    EXPECT_TRUE(log.contains("E/JNIMsg: onLogout refused: not on the SDK's thread"));
    EXPECT_TRUE(log.contains("E/JNIMsg: qxExitCallBackNo3rd refused: not on the SDK's thread"));
    EXPECT_TRUE(log.contains("E/JNIMsg: login refused: not on the SDK's thread"));
    EXPECT_EQ(1, eventCount());
    // The environment of the main thread is still the bridge's.
    ASSERT_EQ("", runScript(R"(router:dispatchEvent("ORVEL_C2S_LOGOUT"))"));
    ASSERT_TRUE(framesUntil([] { return eventCount() >= 2; }));
    EXPECT_EQ(R"({"result":2,"event":""})", lua("events[2].data"));
    // "from elsewhere" is missing from the journal: the refused login was stopped before it
    // reached the Java proxy.
    EXPECT_EQ(journal(), (std::vector<std::string>{"setUserListener", "login:", "getAndroidManifestMeta:CHANNEL_LABEL",
                                                   "logout:"}));
}

TEST_F(Router, TheGamesOwnExitScreen) {
    LogCapture log;
    ASSERT_EQ("", runScript(R"(r1, r2 = router:dispatchEvent("ORVEL_C2S_EXIT", "unused"))"));
    EXPECT_EQ("1", lua("r1"));
    // The request returns before its answer; the exit event has to wait for a later frame, as a
    // login answer does.
    EXPECT_EQ(0, eventCount());
    ASSERT_TRUE(framesUntil([] { return eventCount() >= 1; }));
    EXPECT_EQ("ORVEL_S2C_EXIT", lua("events[1].name"));
    // The text sent with the request does not come back in the event.
    EXPECT_EQ("", lua("events[1].data"));
    EXPECT_TRUE(log.contains("D/engine: 弹出游戏原生退出界面"));
}

TEST_F(Router, ChannelLabelFromTheManifest) {
    struct Case {
        const char* manifest;  // null: no file
        const char* label;
    } cases[] = {
        {"CHANNEL_LABEL=store_7\nOTHER=x\n", "store_7"},
        {"# nothing but\nOTHER=x\n", "zi_vive"},
        {nullptr, "zi_vive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest ? c.manifest : "no manifest");
        // A new folder for each case, so the manifest of one case can't be found by the next.
        testing_support::TempDir app;
        if (c.manifest) testing_support::writeFile(app / "manifest.properties", c.manifest);
        // Replaces the nonexistent folder that SetUp chose; the empty text keeps the built-in
        // answers.
        answers("", app.path());
        EXPECT_EQ(c.label, GameProxy::GetChannelLabel());
        std::string value;
        // Tells a missing key from a missing file: the second manifest lacks CHANNEL_LABEL and
        // gives the default label, yet OTHER is still found in it. Only the case without a file
        // reports false.
        EXPECT_EQ(c.manifest != nullptr, GameProxy::GetAndroidManifestMeta("OTHER", value));
    }
}

TEST_F(Router, TheApplicationReleasesTheSdkWhenDestroyed) {
    const char* destroy = "com/valdor/publisher/QXNativeApplicationDestroy";
    const int before = javaInt(destroy, "releases");
    // The object is created and destroyed at once, and the count must rise by exactly one over
    // both steps.
    delete new GameApplication();
    EXPECT_EQ(before + 1, javaInt(destroy, "releases"));
}

}  // namespace
