// The end of the process while a voice download is in progress, on the real host: the
// server drips one byte every 0.5 s, which never trips the stall limit, and the script
// ends the game a second in (os.exit) or the host runs out of frames. Either way the
// transfer is given up at once and the host ends promptly.
#include <gtest/gtest.h>

#include <chrono>

#include "VoiceServer.h"
#include "support/HostApp.h"

using namespace testing_support;

namespace {

std::string script(const std::string& url, bool exitFromScript) {
    std::string s = "local r = valdor.CVoiceReplayer:create()\nr:retain()\n"
                    "r:play('" + url + "', 'drip.mp3', 1, nil, function() print('played') end)\n";
    if (exitFromScript) {
        s += "local scheduler = engine.Director:getInstance():getScheduler()\n"
             "scheduler:scheduleScriptFunc(function() print('exiting') io.stdout:flush() os.exit(0) end, 1.0, false)\n";
    }
    return s;
}

TEST(VoiceExit, EndingTheProcessGivesUpADownloadInProgress) {
    VoiceServer server;
    struct Case {
        const char* what;
        bool exitFromScript;
        long frames;  // real time, 60 a second
    } cases[] = {
        {"os.exit from a script", true, -1},
        {"the host's last frame", false, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostApp app;
        app.pack({{"main.lua", script(server.url("/drip"), c.exitFromScript)}}, "<p/>");
        std::vector<std::string> argv = {hostPath(), "--assets", app.assets(), "--writable", app.writable(), "--no-java"};
        if (c.frames > 0) argv.insert(argv.end(), {"--frames", std::to_string(c.frames)});
        const auto start = std::chrono::steady_clock::now();
        const ProcessResult p = run(argv, 60);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(0, p.exitCode) << p.err;
        if (c.exitFromScript) EXPECT_NE(std::string::npos, p.out.find("exiting"));
        EXPECT_EQ(std::string::npos, p.out.find("played"));
        // One second of game, then the end: before, the process waited for the whole drip
        // (60 s) and was killed by its time-out.
        EXPECT_LT(seconds, 5.0) << p.err;
        printf("%s: the host ended %.2f s after it started\n", c.what, seconds);
        // The download was under way and was given up, not finished (os.exit runs the
        // process's exit handlers; the host's own end skips them and takes the transfer
        // down with it).
        if (c.exitFromScript) EXPECT_NE(std::string::npos, p.err.find("CVoiceReplayer::transport res:42 ")) << p.err;
        EXPECT_FALSE(exists(app.writable() + "/voice/drip.mp3"));
    }
}

}  // namespace
