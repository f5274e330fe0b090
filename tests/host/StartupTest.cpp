// Start-up and lifecycle, through the real host: each case packs a small app package with
// the real packing tool, runs valdor-host on it and reads what it printed and logged.
#include <gtest/gtest.h>

#include "support/HostApp.h"
#include "support/LocalHttpServer.h"
#include "support/MixMeter.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

using App = HostApp;

// The cases that read update_url back expect exactly this value, so a change here must be matched
// in LaunchOrderWithAndWithoutTheJvm.
const char* const kProfile = R"(<p><element label="update_url" value="http://u.test/v.xml"/></p>)";

// Lua's print puts a tab between its arguments, which is why the expected lines contain tabs. The
// script needs lib/helper.lua in the package: without it the require raises an error, and neither
// the "modules" line nor os.exit(0) is reached.
const char* const kReportMain = R"(
local config = valdor.CGameConfig:getInstance()
print("interval", string.format("%.6f", engine.Director:getInstance():getAnimationInterval()))
print("storagePath", config:GetString("storagePath"))
print("update_url", config:GetString("update_url"))
print("key", config:GetString("XXTEA_KEY"), config:GetString("XXTEA_PREFIX"))
print("modules", type(valdor), type(DataEye), type(require("lib.helper")))
os.exit(0)
)";

// The same package must print the same lines with and without Java; only the JNI_OnLoad line in
// the log may differ.
TEST(Startup, LaunchOrderWithAndWithoutTheJvm) {
    for (bool java : {false, true}) {
        App app;
        app.pack({{"main.lua", kReportMain}, {"lib/helper.lua", "return {}"}}, kProfile);
        ProcessResult r = app.host({"--frames", "5"}, java);
        ASSERT_EQ(0, r.exitCode) << r.err;
        auto out = lines(r.out);
        // The whole output is compared, so an extra or reordered line fails too. 0.016667 is 1/60
        // of a second to six places, and storagePath is the writable directory with a slash added.
        EXPECT_EQ((std::vector<std::string>{"interval\t0.016667", "storagePath\t" + app.writable() + "/",
                                             "update_url\thttp://u.test/v.xml", "key\tKp3wRz7N\tTq8vLm2X",
                                             "modules\ttable\ttable\ttable"}),
                  out)
            << r.err;
        auto log = lines(r.err);
        // With a JVM, the JVM itself calls JNI_OnLoad when the Java part loads the library.
        int onLoad = findLine(log, "D/main: JNI_OnLoad");
        // findLine gives -1 for a line that is not there, so without Java this demands that
        // JNI_OnLoad is absent.
        EXPECT_EQ(java, onLoad >= 0) << r.err;
        int hook = findLine(log, "D/main: engine_android_app_init");
        // Without Java onLoad is -1, and this asks only that the hook was logged; with Java the
        // hook must also come after JNI_OnLoad.
        EXPECT_GT(hook, onLoad) << r.err;
        // Each search starts at the line found before it, and the strict comparisons below then
        // prove the order. A missing step yields -1 and fails its own comparison.
        int crash = findLine(log, "I/CrashReport: initCrashReport 4a19e06b7c debug=0", hook);
        int profile = findLine(log, "D/engine: aaaa", crash);
        int launch = findLine(log, "D/engine: GameApplication::onLaunch @ 2 ", profile);
        // The two chunks are main.lua and lib/helper.lua, so packing another script in this case
        // changes the expected line.
        int archive = findLine(log, "loaded 2 chunks from " + app.assets() + "/res/update.ccz", launch);
        EXPECT_GE(hook, 0) << r.err;
        EXPECT_GT(crash, hook) << r.err;
        EXPECT_GT(profile, crash) << r.err;
        EXPECT_GT(launch, profile) << r.err;
        EXPECT_GT(archive, launch) << r.err;
    }
}

// The profile and the launch both supply values here, and the winner differs by key: storagePath
// keeps the profile's value, while XXTEA_KEY ends up the same as in the case whose profile does
// not set it.
TEST(Startup, ProfileValuesAgainstLaunchValues) {
    App app;
    app.pack({{"main.lua", kReportMain}, {"lib/helper.lua", "return {}"}},
             R"(<p><element label="storagePath" value="/from/profile/"/>
                   <element label="XXTEA_KEY" value="profile-key"/>
                   <element label="update_url" value="x"/></p>)",
             false);
    ProcessResult r = app.host({"--frames", "3"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    auto out = lines(r.out);
    EXPECT_NE(-1, findLine(out, "storagePath\t/from/profile/"));
    EXPECT_NE(-1, findLine(out, "key\tKp3wRz7N\tTq8vLm2X"));
    // The clash over storagePath must also leave a line in the log.
    EXPECT_NE(-1, findLine(lines(r.err), "GameConfig:storagePath is too many"));
}

TEST(Startup, AnUnreadableProfileStartsNoScripts) {
    // One profile breaks off inside its closing tag, the other is an empty file.
    const char* profiles[] = {"<p><element label='a' value='b'></p", ""};
    for (const char* profile : profiles) {
        App app;
        // The package is built with a valid profile first, and the bad text is then written over
        // the finished file.
        app.pack({{"main.lua", "print('scripts ran')"}}, "<p/>");
        writeFile(app.assets() + "/profile.ccz", profile);
        ProcessResult r = app.host({"--frames", "3"});
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ("", r.out);
        auto log = lines(r.err);
        int parse = findLine(log, "D/engine: Error when parse GameConfig.");
        ASSERT_GE(parse, 0) << r.err;
        // At least one line must follow the parse error, so the last line checked below is a
        // separate one.
        ASSERT_LT(parse + 1, static_cast<int>(log.size()));
        // Being the last line shows that nothing was logged after the profile failed.
        EXPECT_EQ("D/engine: Error when init profile.", log.back()) << r.err;
        EXPECT_EQ(-1, findLine(log, "onLaunch"));
    }
    // A profile that is absent altogether must end in the same last line, with no script run.
    App missing;
    missing.pack({{"main.lua", "print('scripts ran')"}}, "<p/>");
    unlink((missing.assets() + "/profile.ccz").c_str());
    ProcessResult r = missing.host({"--frames", "2"});
    EXPECT_EQ("", r.out);
    EXPECT_EQ("D/engine: Error when init profile.", lines(r.err).back());
}

TEST(Startup, BackgroundAndForegroundReachTheScripts) {
    App app;
    app.pack({{"main.lua", R"(
        local director = engine.Director:getInstance()
        app = {}
        function app:enterBackground() print("background", director:getTotalFrames()) end
        function app:enterForeground() print("foreground", director:getTotalFrames()) end
        director:getScheduler():scheduleScriptFunc(function() print("tick", director:getTotalFrames()) end, 0, false)
    )"}},
             kProfile);
    // Of the six host frames, 0 and 1 tick, 2 and 3 pass in the background, and 4 and 5 tick
    // again. The director's count stands still meanwhile, so both switches print 2 and the ticks
    // resume at 2, ending at 3.
    ProcessResult r = app.host({"--frames", "6", "--background-at", "2", "--foreground-at", "4"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    // No frame is drawn while the app is in the background.
    EXPECT_EQ((std::vector<std::string>{"tick\t0", "tick\t1", "background\t2", "foreground\t2", "tick\t2", "tick\t3"}),
              lines(r.out));
}

// The script never sets a global app, so both switches find no object to call and must pass
// without a Lua error.
TEST(Startup, BackgroundBeforeTheScriptsDefineApp) {
    App app;
    app.pack({{"main.lua", "print('no app object')"}}, kProfile);
    ProcessResult r = app.host({"--frames", "3", "--background-at", "0", "--foreground-at", "1"});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("no app object\n", r.out);
    EXPECT_EQ(-1, findLine(lines(r.err), "LUA ERROR")) << r.err;
}

// A script error is logged but does not end the run with a failure: the status stays 0 unless a
// script calls os.exit, whether from main.lua or from a scheduled function.
TEST(Startup, ScriptErrorsAreLoggedAndExitStatusIsTheScripts) {
    struct Case {
        const char* main;
        int exitCode;
        // Null where the case checks the exit status alone.
        const char* logged;
    } cases[] = {
        {"local function f() error('broken main') end f()", 0, "broken main"},
        {"require('missing.module')", 0, "module 'missing.module' not found"},
        {"os.exit(3)", 3, nullptr},
        {"engine.Director:getInstance():getScheduler():scheduleScriptFunc(function() os.exit(4) end, 0, false)", 4,
         nullptr},
    };
    for (const Case& c : cases) {
        App app;
        app.pack({{"main.lua", c.main}}, kProfile);
        ProcessResult r = app.host({"--frames", "5"});
        EXPECT_EQ(c.exitCode, r.exitCode) << c.main;
        if (c.logged) {
            auto log = lines(r.err);
            // The later searches start here, so the message, the traceback and the crash report
            // must belong to this error or follow it.
            int error = findLine(log, "E/lua: [LUA ERROR]");
            EXPECT_GE(error, 0) << r.err;
            EXPECT_NE(-1, findLine(log, c.logged, error)) << r.err;
            EXPECT_NE(-1, findLine(log, "stack traceback:", error)) << r.err;
            EXPECT_NE(-1, findLine(log, "W/CrashReport: script error reported (1)", error)) << r.err;
        }
    }
}

// Without its update server the demo plays the installed game; its drummer's Music event
// is heard in the mix-down.
TEST(Startup, TheDemoRuns) {
    TempDir writable;
    const std::string mix = writable / "mix.wav";
    ProcessResult r = run({hostPath(), "--writable", writable.path(), "--fast", "--audio-out", mix});
    EXPECT_EQ(0, r.exitCode) << r.err;
    auto out = lines(r.out);
    EXPECT_NE(-1, findLine(out, "[demo] scripts are signed and encrypted")) << r.out;
    EXPECT_NE(-1, findLine(out, "[demo] game scripts: installed with the app")) << r.out;
    EXPECT_NE(-1, findLine(out, "[demo] event MusicDrum plays sound/monsters/drum.wav")) << r.out;
    EXPECT_NE(-1, findLine(out, "[demo] done")) << r.out;
    // The printed event line shows only that the script reacted; the level of the mix shows that
    // sound really came out.
    EXPECT_GT(mixLevel(mix), 0.01);
}

// With its update server (served here at a free port), the demo fetches the patch, shows
// its progress and then runs the patched game scripts.
TEST(Startup, TheDemoUpdatesItself) {
    LocalHttpServer server;
    server.routes().set_mount_point("/", binaryDir() + "/demo-server");
    server.start();
    TempDir dir;
    const std::string assets = dir / "assets";
    // The demo's assets are copied because the profile is replaced below, and the built ones must
    // stay as they are for other runs. The target must not exist yet, or cp would put the copy
    // inside it.
    ASSERT_EQ(0, system(("cp -r '" + binaryDir() + "/demo-assets' '" + assets + "'").c_str()));
    // The profile can only be written once the server runs, since its addresses carry the port in
    // use.
    writeFile(dir / "profile.xml", "<p><element label=\"update_url\" value=\"" + server.url("/version.xml") +
                                       "\"/><element label=\"update_base\" value=\"" + server.url("/") + "\"/></p>");
    ASSERT_EQ(0, run({packPath(), "profile", dir / "profile.xml", assets + "/profile.ccz", "--encrypt"}).exitCode);
    ProcessResult r = run({hostPath(), "--assets", assets, "--writable", dir / "writable", "--fast", "--no-java"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    auto out = lines(r.out);
    int start = findLine(out, "[update] 1 package(s)");
    int installed = findLine(out, "[update] [##############################]", start);
    // Searching on from the full progress bar makes sure the patched scripts start after the
    // installation has finished.
    int patched = findLine(out, "[demo] game scripts: patched from the update server (just patched)", installed);
    EXPECT_GE(start, 0) << r.out;
    EXPECT_GT(installed, start) << r.out;
    EXPECT_GT(patched, installed) << r.out;
    EXPECT_NE(-1, findLine(out, "[demo] done", patched)) << r.out;
}

TEST(Startup, HostRejectsBadArguments) {
    // The vector type is spelled out for each element because a loop over nested plain braces has
    // no type to deduce. The three cases are a frame count that is no number, an unknown option
    // and an assets directory that does not exist.
    for (std::vector<std::string> argv : {std::vector<std::string>{hostPath(), "--frames", "x"},
                                          std::vector<std::string>{hostPath(), "--bogus"},
                                          std::vector<std::string>{hostPath(), "--assets", "/nonexistent"}}) {
        ProcessResult r = run(argv);
        EXPECT_EQ(2, r.exitCode);
        EXPECT_NE(std::string::npos, r.err.find("valdor-host:"));
    }
}

}  // namespace
