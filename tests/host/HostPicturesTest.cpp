// The host's pictures: snapshots of frames, the memory of frames drawn headless, what it
// refuses, and --window under Xvfb showing what the headless snapshot shows. Test thread;
// the host runs as a child.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/Pictures.h"
#include "support/HostApp.h"
#include "support/Sanitizers.h"
#include "support/SkeletonExports.h"
#include "support/TestSupport.h"

using namespace testing_support;
using namespace render_host_test;

namespace {

const char* const kProfile = "<p/>";

// A scene of the project's hero at (240, 20), walking or standing, and a half-full bar.
std::string mainLua(bool walking) {
    return std::string(R"(
local director = engine.Director:getInstance()
local scene = engine.Scene:create()
director:runWithScene(scene)
local hero = valdor.CAnimation:create("hero.ske", ")") +
           (walking ? "walk" : "") + R"(", true)
hero:setPosition(240, 20)
hero:setScale(0.5)
scene:addChild(hero)
local bar = engine.ProgressTimer:create()
bar:setPosition(10, 300)
bar:setPercentage(50)
scene:addChild(bar)
)";
}

void packApp(HostApp& app, bool walking) {
    app.pack({{"main.lua", mainLua(walking)}}, kProfile);
    ProcessResult r = run({packPath(), "ske", ownExportFolder("hero").dir, app.assets() + "/ske/hero.ske"});
    ASSERT_EQ(0, r.exitCode) << r.err;
}

Rgba background() { return {31, 33, 41, 255}; }

size_t drawnPixels(const Image& image) {
    size_t n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) n += !(image.at(x, y) == background());
    return n;
}

// The host run through a Python parent that reports the child's peak resident memory.
size_t peakKilobytes(HostApp& app, long frames) {
    const std::vector<std::string> measure = {
        "/usr/bin/env", "python3", "-c",
        "import resource, subprocess, sys\n"
        "r = subprocess.run(sys.argv[1:])\n"
        "print('peak', resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, file=sys.stderr)\n"
        "sys.exit(r.returncode)\n"};
    ProcessResult r = app.host({"--frames", std::to_string(frames), "--snapshot-at", std::to_string(frames - 1),
                                app.dir / "last.png"},
                               false, measure);
    EXPECT_EQ(0, r.exitCode) << r.err;
    std::vector<std::string> err = lines(r.err);
    int at = findLine(err, "peak ");
    return at < 0 ? 0 : std::stoul(err[at].substr(5));
}

}  // namespace

TEST(HostPictures, SnapshotsWriteTheFramesAskedFor) {
    HostApp app;
    packApp(app, true);
    ProcessResult r = app.host({"--frames", "40", "--snapshot-at", "0", app.dir / "first.png", "--snapshot-at", "30",
                                app.dir / "later.png", "--snapshot-at", "30", app.dir / "again.png"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    Image first, later, again;
    ASSERT_TRUE(readPng(app.dir / "first.png", first));
    ASSERT_TRUE(readPng(app.dir / "later.png", later));
    ASSERT_TRUE(readPng(app.dir / "again.png", again));
    EXPECT_EQ(480, first.width);
    EXPECT_EQ(320, first.height);
    EXPECT_GT(drawnPixels(first), 500u) << "the hero and the bar are drawn";
    EXPECT_GT(first.differingPixels(later), 50u) << "the hero walks between frames 0 and 30";
    EXPECT_EQ(0u, later.differingPixels(again));
    // The bar: 50 of its 100 pixels filled, 300 up from the bottom (row 12..19 from the top).
    EXPECT_EQ((Rgba{255, 255, 255, 255}), first.at(30, 15));
    EXPECT_EQ(background(), first.at(80, 15));

    r = app.host({"--frames", "2", "--size", "200x100", "--snapshot-at", "1", app.dir / "small.png"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    Image small;
    ASSERT_TRUE(readPng(app.dir / "small.png", small));
    EXPECT_EQ(200, small.width);
    EXPECT_EQ(100, small.height);
}

// Frames drawn headless between snapshots hold no memory: a walking hero left some 36 KB
// a frame queued in the GL (about 100 MB over the 4000 frames between the two runs).
TEST(HostPictures, HeadlessFramesHoldNoMemory) {
    if (VALDOR_UNDER_SANITIZER) GTEST_SKIP() << "a sanitizer's allocator keeps freed memory, so peaks say nothing";
    HostApp app;
    packApp(app, true);
    const size_t shortRun = peakKilobytes(app, 400);
    const size_t longRun = peakKilobytes(app, 4400);
    ASSERT_GT(shortRun, 0u);
    EXPECT_LT(longRun, shortRun + 32 * 1024) << "peak KB after 400 frames " << shortRun << ", after 4400 " << longRun;
}

// What the host refuses ends the run with status 2 and one line on stderr; a host asked
// for no picture starts no GL at all, so it runs where EGL cannot.
TEST(HostPictures, RefusalsEndWithOneLineAndStatusTwo) {
    HostApp app;
    packApp(app, false);
    const std::vector<std::string> noEgl = {"/usr/bin/env", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json"};
    const std::vector<std::string> noDisplay = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                                "SDL_VIDEODRIVER=x11"};
    struct Case {
        const char* what;
        std::vector<std::string> prefix;
        std::vector<std::string> args;
        int status;
        const char* line;
    } cases[] = {
        {"over 8192", {}, {"--size", "9000x100", "--snapshot-at", "0", app.dir / "a.png"}, 2, "1 to 8192 pixels"},
        {"not a size", {}, {"--size", "wide", "--snapshot-at", "0", app.dir / "a.png"}, 2, "WxH"},
        {"not a frame", {}, {"--snapshot-at", "soon", app.dir / "a.png"}, 2, "frame number"},
        {"no EGL driver", noEgl, {"--frames", "3", "--snapshot-at", "1", app.dir / "a.png"}, 2, "can not render: "},
        {"no display", noDisplay, {"--frames", "3", "--window"}, 2, "can not render: "},
        {"unwritable picture", {}, {"--frames", "3", "--snapshot-at", "1", app.dir / "no/such/dir/a.png"}, 2,
         "snapshot of frame 1"},
        {"ended too soon", {}, {"--frames", "3", "--snapshot-at", "5", app.dir / "a.png"}, 2, "before frame 5"},
        {"no picture asked, no EGL needed", noEgl, {"--frames", "3"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessResult r = app.host(c.args, false, c.prefix);
        EXPECT_EQ(c.status, r.exitCode) << r.err;
        if (c.status == 0) continue;
        std::vector<std::string> hostLines;
        for (const std::string& line : lines(r.err))
            if (line.rfind("valdor-host:", 0) == 0) hostLines.push_back(line);
        ASSERT_EQ(1u, hostLines.size()) << r.err;
        EXPECT_NE(std::string::npos, hostLines[0].find(c.line)) << hostLines[0];
        EXPECT_FALSE(exists(app.dir / "a.png"));
    }
}

// The window shows what a headless snapshot shows: an X screenshot of the window's
// corner of a bare Xvfb screen against the snapshot of the same still scene.
TEST(HostPictures, WindowUnderXvfbShowsTheHeadlessPixels) {
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xwd", X_OK) != 0)
        GTEST_SKIP() << "Xvfb and xwd are not installed (scripts/bootstrap.sh installs xvfb and x11-apps)";
    HostApp app;
    packApp(app, false);
    ProcessResult headless = app.host({"--frames", "6", "--snapshot-at", "5", app.dir / "headless.png"});
    ASSERT_EQ(0, headless.exitCode) << headless.err;

    // A display number no server holds (each keeps a lock file while it runs).
    int number = 100 + getpid() % 800;
    while (exists("/tmp/.X" + std::to_string(number) + "-lock")) ++number;
    const std::string display = ":" + std::to_string(number);
    Background xvfb({"Xvfb", display, "-screen", "0", "640x480x24", "-nolisten", "tcp"}, app.dir / "xvfb.log");
    ASSERT_TRUE(xvfb.started());
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    for (int i = 0; i < 100 && !exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(exists(socket)) << readFile(app.dir / "xvfb.log");

    Background host({"/usr/bin/env", "DISPLAY=" + display, "SDL_VIDEODRIVER=x11", hostPath(), "--assets", app.assets(),
                     "--writable", app.writable(), "--no-java", "--window", "--snapshot-at", "5",
                     app.dir / "window.png"},
                    app.dir / "host.log");
    for (int i = 0; i < 200 && !exists(app.dir / "window.png") && host.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(exists(app.dir / "window.png")) << readFile(app.dir / "host.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // frames after 5 are the same still scene
    ProcessResult shot = run({"/usr/bin/env", "DISPLAY=" + display, "/bin/sh", "-c",
                              "xwd -root -silent > \"$0\"", app.dir / "screen.xwd"});
    ASSERT_EQ(0, shot.exitCode) << shot.err;
    host.stop();

    Image still, screen, window;
    ASSERT_TRUE(readPng(app.dir / "headless.png", still));
    ASSERT_TRUE(readPng(app.dir / "window.png", window));
    ASSERT_TRUE(readXwd(app.dir / "screen.xwd", screen)) << readFile(app.dir / "screen.xwd").size() << " bytes";
    Image corner = screen.crop(0, 0, still.width, still.height);
    EXPECT_GT(drawnPixels(still), 500u);
    EXPECT_EQ(0u, corner.differingPixels(still, 2)) << "the screen shows the snapshot's pixels";
    EXPECT_EQ(0u, window.differingPixels(still, 2)) << "the window's own snapshot too";
}
