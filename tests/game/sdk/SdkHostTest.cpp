// The publisher SDK bridge as the app runs it: valdor-host with its JVM and the Java
// stand-in SDK answering from the host's --sdk file, scripts logging in and exiting, and
// what the run printed, logged, kept on disk and ended with.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "support/HostApp.h"
#include "support/MixMeter.h"
#include "support/ToneFiles.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// Logs in from inside frame 3 and prints every login event, saying whether it came in a
// later frame; ends after EXPECTED events, or after ten seconds of waiting for them.
const char* const kLoginMain = R"(
local director = engine.Director:getInstance()
local scheduler = director:getScheduler()
local router = valdor.OrvelMessage:create()
local sent, seen, started = -1, 0, os.time()
router:RegLuaListener("ORVEL_S2C_LOGIN", function(e)
    seen = seen + 1
    print("event", e.name, director:getTotalFrames() > sent and "later" or "same", e.data)
    if seen == tonumber(EXPECTED) then os.exit(0) end
end)
local entry
scheduler:scheduleScriptFunc(function()
    if os.difftime(os.time(), started) > 10 then print("timed out") os.exit(3) end
end, 0, false)
entry = scheduler:scheduleScriptFunc(function()
    if director:getTotalFrames() < 3 then return end
    scheduler:unscheduleScriptEntry(entry)
    router:dispatchEvent("ORVEL_SET_USER_LS")
    sent = director:getTotalFrames()
    router:dispatchEvent("ORVEL_C2S_LOGIN", "")
    print("sent", seen)
end, 0, false)
)";

// Puts EXPECTED in front of the script as a global. The listener exits with code 0 at that many
// events, so a number too high ends in the ten-second timeout with code 3.
std::string withExpected(int events) { return "EXPECTED = " + std::to_string(events) + "\n" + kLoginMain; }

TEST(SdkHost, LoginEndToEnd) {
    HostApp app;
    app.pack({{"main.lua", withExpected(2)}}, "<p/>");
    writeFile(app.dir / "sdk.json", R"({
        "login": {"user": {"userId": "u-77", "channelUserId": "cu-77", "channelId": "9", "channelLabel": "store",
                           "userName": "Mira", "token": "TOKEN-never-logged-5e1f", "productCode": "pc"},
                  "extra": "x"},
        "logoutAfter": 0.05})");
    ProcessResult r = app.host({"--sdk", app.dir / "sdk.json"}, true);
    ASSERT_EQ(0, r.exitCode) << r.err;
    auto out = lines(r.out);
    ASSERT_EQ(3u, out.size()) << r.out;
    // print separates its values with tabs. The 0 is the number of events seen when dispatchEvent
    // had returned, so the answer did not arrive inside the call.
    EXPECT_EQ("sent\t0", out[0]);
    const std::string prefix = "event\tORVEL_S2C_LOGIN\tlater\t";
    // rfind with position 0 tests whether the line starts with the prefix; "later" in it means
    // that the frame number had moved on since the request.
    ASSERT_EQ(0u, out[1].rfind(prefix, 0)) << out[1];
    rapidjson::Document login;
    ASSERT_FALSE(login.Parse(out[1].substr(prefix.size()).c_str()).HasParseError()) << out[1];
    EXPECT_EQ(0, login["result"].GetInt());
    // The user record is JSON text within the event member, hence the second parse. The names
    // differ from the answer file: channelUserId goes in and channelUserID comes out.
    rapidjson::Document user;
    ASSERT_FALSE(user.Parse(login["event"].GetString()).HasParseError());
    std::vector<std::string> members;
    for (auto m = user.MemberBegin(); m != user.MemberEnd(); ++m)
        members.push_back(std::string(m->name.GetString()) + "=" + m->value.GetString());
    // Compared as an ordered list, so the order of the members counts too. It differs from the
    // order in sdk.json.
    EXPECT_EQ((std::vector<std::string>{"userId=u-77", "channelUserID=cu-77", "channelID=9", "channelLabel=store",
                                        "userName=Mira", "token=TOKEN-never-logged-5e1f", "productCode=pc"}),
              members);
    EXPECT_EQ(prefix + R"({"result":2,"event":""})", out[2]);
    // Neither the native side nor the Java side logs the token.
    EXPECT_EQ(std::string::npos, r.err.find("TOKEN-never-logged-5e1f")) << r.err;
    // Shows that the login was logged at all; without this, a silent log would pass the token
    // check above.
    EXPECT_NE(-1, findLine(lines(r.err), "I/JniSDK: Mira")) << r.err;
}

// The code "E1" and the message "locked" stay out of what the script gets: it sees result 1 with
// an empty event text.
TEST(SdkHost, AFailedLogin) {
    HostApp app;
    app.pack({{"main.lua", withExpected(1)}}, "<p/>");
    writeFile(app.dir / "sdk.json", R"({"login": {"failure": {"code": "E1", "message": "locked"}}})");
    ProcessResult r = app.host({"--sdk", app.dir / "sdk.json"}, true);
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ((std::vector<std::string>{"sent\t0", "event\tORVEL_S2C_LOGIN\tlater\t{\"result\":1,\"event\":\"\"}"}),
              lines(r.out));
}

// Plays music, stores a setting without flushing it, asks to exit at frame 30, and says
// when it is still running long after.
const char* const kExitMain = R"(
local director = engine.Director:getInstance()
local router = valdor.OrvelMessage:create()
router:RegLuaListener("ORVEL_S2C_EXIT", function(e)
    print("own exit screen", e.data == "")
    os.exit(0)
end)
engine.UserDefault:getInstance():setStringForKey("kept_on_exit", "yes")
valdor.Audio:getInstance():playBackMusic("sound/bgm.wav")
director:getScheduler():scheduleScriptFunc(function()
    if director:getTotalFrames() == 30 then print("asked", (router:dispatchEvent("ORVEL_C2S_EXIT"))) end
    if director:getTotalFrames() == 300 then print("still running") end
end, 0, false)
)";

// With own-screen the script gets an event and ends the run itself; with quit-now it gets none and
// the app ends. The 400 frames reach past frame 300, so a run that ignored the request would print
// "still running" and fail the comparison.
TEST(SdkHost, ExitWithEitherAnswer) {
    struct Case {
        const char* exit;
        std::vector<std::string> printed;
        const char* logged;
    } cases[] = {
        {"own-screen", {"asked\t1", "own exit screen\ttrue"}, "D/engine: 弹出游戏原生退出界面"},
        {"quit-now", {"asked\t1"}, "D/engine: 退出游戏代码逻辑（如杀死进程）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exit);
        HostApp app;
        app.pack({{"main.lua", kExitMain}}, "<p/>");
        ASSERT_TRUE(toneFiles::writeTone(app.assets() + "/sound/bgm.wav", toneFiles::Format::Wav, 44100, 1, 440.0,
                                         2.0, 0.5));
        // Joins the JSON around the case's word, giving for example {"exit": "quit-now"}.
        writeFile(app.dir / "sdk.json", std::string(R"({"exit": ")") + c.exit + "\"}");
        const std::string mix = app.dir / "mix.wav";
        ProcessResult r = app.host({"--sdk", app.dir / "sdk.json", "--frames", "400", "--audio-out", mix}, true);
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_EQ(c.printed, lines(r.out)) << r.err;
        EXPECT_NE(-1, findLine(lines(r.err), c.logged)) << r.err;
        // Here no script code ends the run, so this case shows whether the app's own exit path
        // still saves. The script never flushes the setting, so it is on disk only if the exit
        // wrote it.
        if (std::string(c.exit) == "quit-now") {
            // What a normal end keeps is kept: the settings and a whole mix-down.
            EXPECT_NE(std::string::npos, readFile(app.writable() + "/UserDefault.xml").find("kept_on_exit")) << r.err;
            MixMeter meter;
            ASSERT_TRUE(meter.load(mix));
            // A level above 0.05 means the music is in the mix; a file that merely loads could be
            // silent.
            EXPECT_GT(meter.rms(), 0.05);
        }
    }
}

// A refused request looks like an accepted one to the script: the code is still 1 and the data
// comes back. The refusal shows only in the log, and the script runs on to its last line.
TEST(SdkHost, WithoutTheJavaPartRequestsAreRefused) {
    HostApp app;
    app.pack({{"main.lua", R"(
        local router = valdor.OrvelMessage:create()
        print(router:dispatchEvent("ORVEL_SET_USER_LS"))
        print(router:dispatchEvent("ORVEL_C2S_LOGIN", "x"))
        local push = valdor.PushMessage:create()
        push:setIsPush(true)
        print("went on")
    )"}},
             "<p/>");
    ProcessResult r = app.host({"--frames", "5"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    // In "1\t" the part after the tab is the empty second result, because no data was given.
    EXPECT_EQ((std::vector<std::string>{"1\t", "1\tx", "went on"}), lines(r.out));
    auto log = lines(r.err);
    EXPECT_NE(-1, findLine(log, "E/JNIMsg: setUserListener refused: the SDK has not reported ready")) << r.err;
    EXPECT_NE(-1, findLine(log, "E/JNIMsg: login refused: the SDK has not reported ready")) << r.err;
}

// Each bad file must end the host with code 2 and a message that names the option and the reason.
// Misspelled members such as "logn" are refused, not ignored, and a login can hold a user or a
// failure but not both.
TEST(SdkHost, BadAnswerFilesStopTheHost) {
    struct Case {
        const char* json;  // null: no file
        const char* reason;
    } cases[] = {
        {nullptr, "can not read"},
        {"{\"login\": ", "offset"},
        {"[]", "must be a JSON object"},
        {R"({"logn": {}})", "unknown member \"logn\""},
        {R"({"login": {"user": {}, "failure": {}}})", "either a \"user\" or a \"failure\""},
        {R"({"login": {"user": {"userId": 5}}})", "\"userId\" must be a string"},
        {R"({"login": {"user": {"nick": "x"}}})", "unknown member \"nick\""},
        {R"({"logoutAfter": -1})", "\"logoutAfter\" must be a number"},
        {R"({"exit": "later"})", "\"exit\" is \"own-screen\" or \"quit-now\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json ? c.json : "no file");
        TempDir dir;
        // For null nothing is written, so the path handed to the host does not exist.
        if (c.json) writeFile(dir / "sdk.json", c.json);
        // The one-frame limit lets a host that wrongly accepts the file end soon, and the exit
        // code check then fails.
        ProcessResult r = run({hostPath(), "--sdk", dir / "sdk.json", "--frames", "1"});
        EXPECT_EQ(2, r.exitCode);
        EXPECT_NE(std::string::npos, r.err.find("valdor-host: --sdk")) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.reason)) << r.err;
    }
}

// A stand-in SDK whose proxy lacks methods or throws, and an app without its push class:
// each request is a logged failure, later JNI calls still work and the game goes on.
TEST(SdkHost, MissingOrFailingJavaPiecesAreLoggedFailures) {
    HostApp app;
    app.pack({{"main.lua", R"(
        local router = valdor.OrvelMessage:create()
        print(router:dispatchEvent("ORVEL_C2S_LOGIN", "a"))
        print(router:dispatchEvent("ORVEL_C2S_LOGOUT", "b"))
        print(router:dispatchEvent("ORVEL_SET_USER_LS"))
        print(router:dispatchEvent("ORVEL_C2S_OPEN_NOTICE", "c"))
        valdor.PushMessage:create():setIsPush(true)
        valdor.PushMessage:create():setAliasAndTags("al", "tg")
        print("went on")
        os.exit(0)
    )"}},
             "<p/>");
    writeFile(app.dir / "decoy-src/com/valdor/publisher/GameProxyNativeStub.java", R"(
        package com.valdor.publisher;
        public final class GameProxyNativeStub {
            public static GameProxyNativeStub getInstance() { return new GameProxyNativeStub(); }
            public void login(String s) { throw new IllegalStateException("decoy"); }
            public void openNotice(String s) { System.err.println("I/Decoy: openNotice " + s); }
        })");
    ProcessResult javac = run({VALDOR_JAVAC, "-d", app.dir / "decoy",
                               app.dir / "decoy-src/com/valdor/publisher/GameProxyNativeStub.java"});
    ASSERT_EQ(0, javac.exitCode) << javac.err;
    const std::string classes = app.dir / "classes";
    // The classes are copied because one is deleted next; the build's own folder must stay whole
    // for the other tests.
    ASSERT_EQ(0, system(("cp -r '" + std::string(VALDOR_JAVA_CLASSES) + "' '" + classes + "'").c_str()));
    ASSERT_EQ(0, unlink((classes + "/com/valdor/game/PushServer.class").c_str()));

    // The decoy folder comes first on the class path, and the JVM takes the first match, so it
    // hides the real proxy class while the rest still loads from the copy. The JVM reads
    // _JAVA_OPTIONS at its start, and it overrides the class path set by the host.
    ProcessResult r = app.host({"--frames", "50"}, true,
                               {"/usr/bin/env", "_JAVA_OPTIONS=-Djava.class.path=" + app.dir / "decoy" + ":" + classes});
    EXPECT_EQ(0, r.exitCode) << r.err;
    // The thrown exception and the missing methods are invisible to the script: each request
    // returns 1 and its data.
    EXPECT_EQ((std::vector<std::string>{"1\ta", "1\tb", "1\t", "1\tc", "went on"}), lines(r.out)) << r.err;
    auto log = lines(r.err);
    // Each search starts at the line the previous one found, and the comparisons below demand
    // rising positions, so the log must show the failures in the order of the script's calls.
    int thrown = findLine(log, "E/JniHelper: Java exception in login");
    int noLogout = findLine(log, "E/JNIMsg: the SDK has no method logout(Ljava/lang/String;)V", thrown);
    int noListener = findLine(log, "E/JNIMsg: the SDK has no method setUserListener", noLogout);
    // A call that succeeds right after three failed ones shows that no Java exception was left
    // pending.
    int notice = findLine(log, "I/Decoy: openNotice c", noListener);
    int noPush = findLine(log, "E/JniHelper: Failed to find class com/valdor/game/PushServer", notice);
    // The alias goes to a class that is still there, so it has to work even after the lookup of
    // PushServer has failed.
    int alias = findLine(log, "I/Valdorapp: push alias 'al', tags 'tg'", noPush);
    EXPECT_GE(thrown, 0) << r.err;
    EXPECT_GT(noLogout, thrown) << r.err;
    EXPECT_GT(noListener, noLogout) << r.err;
    EXPECT_GT(notice, noListener) << r.err;
    EXPECT_GT(noPush, notice) << r.err;
    EXPECT_GT(alias, noPush) << r.err;
}

// The demo logs in before it plays: as the built-in test user, or it stops at the
// failure of demo/sdk-fail.json.
TEST(SdkHost, TheDemoLogsInFirst) {
    TempDir writable;
    ProcessResult ok = run({hostPath(), "--writable", writable.path(), "--fast"});
    EXPECT_EQ(0, ok.exitCode) << ok.err;
    auto out = lines(ok.out);
    int login = findLine(out, "[demo] logged in as Tester (user 100001, channel zi_vive)");
    EXPECT_GE(login, 0) << ok.out;
    // The scripts' line must come after the login line, not just be present.
    EXPECT_GT(findLine(out, "[demo] game scripts:"), login) << ok.out;

    // Runs on the same writable folder, so this run also starts with whatever the successful one
    // left there.
    ProcessResult failed =
        run({hostPath(), "--writable", writable.path(), "--fast", "--sdk", sourceDir() + "/demo/sdk-fail.json"});
    EXPECT_EQ(1, failed.exitCode) << failed.err;
    out = lines(failed.out);
    EXPECT_NE(-1, findLine(out, "[demo] login failed: the publisher's SDK said no")) << failed.out;
    // The failure must stop the demo before its scripts, not only print a message.
    EXPECT_EQ(-1, findLine(out, "[demo] game scripts:")) << failed.out;
}

}  // namespace
