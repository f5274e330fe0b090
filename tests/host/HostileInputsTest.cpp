// Hostile files and script calls through the real host, as a player's game would meet
// them: each case packs an app around one crafted input (skeleton packages over the demo's
// own hero, script archives, script calls with the wrong objects), runs valdor-host on it
// under a 3 GB address-space limit and checks that the game goes on, with the line that
// names the failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "support/HostApp.h"
#include "support/Sanitizers.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

const char* const kProfile = "<p/>";
// Every run is held to 3 GB of address space, far below what a lying size would ask for
// (under a sanitizer, to single allocations of 3 GB: see support/Sanitizers.h).
const std::vector<std::string> kLimited = {"/bin/sh", "-c",
                                           VALDOR_UNDER_SANITIZER ? "exec \"$0\" \"$@\""
                                                                  : "ulimit -v 3000000; exec \"$0\" \"$@\""};

std::string demoFile(const std::string& name) { return readFile(sourceDir() + "/demo/ske/hero/" + name); }

// Rewrites the uncompressed size that the local and the central header of `entry` declare.
void declareSize(const std::string& zipPath, const std::string& entry, uint32_t size) {
    std::string zip = readFile(zipPath);
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(zip[at]) | static_cast<uint8_t>(zip[at + 1]) << 8); };
    int patched = 0;
    for (size_t i = 0; i + 46 <= zip.size(); ++i) {
        const bool local = std::memcmp(&zip[i], "PK\x03\x04", 4) == 0;
        const bool central = std::memcmp(&zip[i], "PK\x01\x02", 4) == 0;
        if (!local && !central) continue;
        const size_t nameAt = i + (local ? 30 : 46), nameLength = u16(i + (local ? 26 : 28));
        if (zip.compare(nameAt, nameLength, entry) != 0) continue;
        const size_t sizeAt = i + (local ? 22 : 24);
        for (int b = 0; b < 4; ++b) zip[sizeAt + b] = static_cast<char>(size >> (8 * b));
        ++patched;
    }
    ASSERT_EQ(2, patched) << entry;
    writeFile(zipPath, zip);
}

// A looping skeleton over the hero's page whose one animation lasts `duration` seconds
// and fires an event at its start.
std::string loopingJson(const std::string& duration) {
    return R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "attachment": "body"}],
      "skins": {"default": {"s": {"body": {"width": 32, "height": 64}}}},
      "events": {"tick": {}},
      "animations": {"loop": {
        "bones": {"root": {"rotate": [{"time": 0, "angle": 0}, {"time": )" + duration + R"(, "angle": 10}]}},
        "events": [{"time": 0, "name": "tick"}]}}})";
}

struct HostileCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> skeletons;  // ske/<name> entries: json text
    const char* main;  // the game's first script; it ends with "survived" unless it sets `deferred`
    std::vector<std::string> printed;  // lines the run must print
    std::vector<std::string> logged;   // lines the run must log
};

TEST(HostileInputs, TheGameGoesOnAndSaysWhy) {
    std::string deep = R"({"bones":)" + std::string(200000, '[');
    const HostileCase cases[] = {
        {"nested JSON", {{"deep.ske", deep}}, R"(
            local n = valdor.CAnimation:create("deep.ske", "loop", true)
            print("made", n ~= nil))",
         {"made\tfalse"}, {"Invalid skeleton JSON"}},
        {"a key at 1e-30 s and infinite or NaN time scales", {{"tiny.ske", loopingJson("1e-30")}, {"loop.ske", loopingJson("1")}}, R"(
            local scene = engine.Scene:create()
            engine.Director:getInstance():runWithScene(scene)
            local events = 0
            local tiny = valdor.CAnimation:create("tiny.ske", "loop", true)
            tiny:setEventListener(function() events = events + 1 end)
            scene:addChild(tiny)
            for i, scale in ipairs({1 / 0, -1 / 0, 0 / 0}) do
                local n = valdor.CAnimation:create("loop.ske", "loop", true)
                scene:addChild(n)
                n:setTimeScale(scale)
                local g = valdor.CAnimationInGame:create("loop.ske", 0)
                scene:addChild(g)
                g:playAnimation("loop", true)
                g:setTimeScale(scale)
            end
            local frames = 0
            engine.Director:getInstance():getScheduler():scheduleScriptFunc(function()
                frames = frames + 1
                if frames == 30 then print("events bounded", events < 100000) print("survived") os.exit(0) end
            end, 0, false)
            deferred = true)",
         {"events bounded\ttrue"}, {}},
        {"objects of the wrong class as self", {}, R"(
            valdor.UpdateEngine.RegLuaListener(engine.Node:create(), "x", print)
            valdor.CGameConfig.GetString(valdor.Audio:getInstance(), "a")
            valdor.CAnimation.playAnimation(engine.Scene:create(), "move", true)
            valdor.SkeletonCache.removeAllSkeleton(valdor.CGameConfig:getInstance())
            valdor.Audio.setCanPlayBackMusic(engine.Node:create(), true)
            engine.Node.addChild(io.stdout, engine.Node:create()))",
         {}, {"RegLuaListener: argument 1 is of class engine.Node", "GetString: argument 1 is of class Audio",
          "playAnimation: argument 1 is of class engine.Scene", "removeAllSkeleton: argument 1 is of class CGameConfig",
          "setCanPlayBackMusic: argument 1 is of class engine.Node", "addChild: argument 1 is of class userdata"}},
        {"casts to names that are no class, and peers that are no table", {}, R"(
            local node = engine.Node:create()
            for _, name in ipairs({"NoSuchType", "Ref", "LuaDelegate", "engine.HttpRequest", 5}) do
                print("cast", name, pcall(tolua.cast, node, name))
            end
            print("peer", pcall(tolua.setpeer, node, 5))
            print("still", node:getPositionX(), tolua.type(tolua.cast(node, "engine.Node"))))",
         {"cast\tNoSuchType\tfalse\ttolua.cast: NoSuchType is not a class", "cast\tRef\tfalse", "cast\tLuaDelegate\tfalse",
          "cast\tengine.HttpRequest\tfalse", "cast\t5\tfalse", "peer\tfalse", "still\t0\tengine.Node"},
         {}},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostApp app;
        app.pack({{"main.lua", std::string(c.main) + "\nif not deferred then print('survived') os.exit(0) end"}}, kProfile);
        for (const auto& s : c.skeletons)
            writeZip(app.assets() + "/ske/" + s.first,
                     {{"atlas", demoFile("hero.atlas")}, {"json", s.second}, {"hero.png", demoFile("hero.png")}});
        ProcessResult r = app.host({"--frames", "200"}, false, kLimited);
        EXPECT_EQ(0, r.exitCode) << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
        EXPECT_NE(std::string::npos, r.out.find("survived")) << r.out << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
        for (const std::string& line : c.printed) EXPECT_NE(std::string::npos, r.out.find(line)) << line;
        for (const std::string& line : c.logged) EXPECT_NE(std::string::npos, r.err.find(line)) << line;
    }
}

TEST(HostileInputs, PackagesThatLieAboutTheirSizes) {
    // A page image that declares 2 GiB, loaded in the background and synchronously.
    {
        HostApp app;
        app.pack({{"main.lua", R"(
            local cache = valdor.SkeletonCache:getInstance()
            cache:addSkeletonFileInfoAsync("huge.ske", function(key)
                print("answered", key)
                print("made", valdor.CAnimation:create("huge2.ske") ~= nil)
                print("survived") os.exit(0)
            end))"}},
                 kProfile);
        for (const char* name : {"huge.ske", "huge2.ske"}) {
            const std::string path = app.assets() + "/ske/" + name;
            writeZip(path, {{"atlas", demoFile("hero.atlas")}, {"json", loopingJson("1")}, {"hero.png", demoFile("hero.png")}});
            declareSize(path, "hero.png", 0x80000000u);
        }
        ProcessResult r = app.host({"--frames", "200000"}, false, kLimited);  // the worker runs on wall time
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_NE(std::string::npos, r.out.find("answered\tske/huge.ske")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("made\t")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("survived")) << r.out;
    }
    // A game archive of a few hundred bytes whose script declares 3.8 GB.
    {
        HostApp app;
        app.pack({{"main.lua", R"(
            local e = valdor.UpdateEngine:create("http://127.0.0.1:1/")
            e:OnJoin()
            print("loaded", package.preload["game"] ~= nil)
            print("survived") os.exit(0))"}},
                 kProfile);
        writeFile(app.assets() + "/revision.ccz", "1");
        writeZip(app.assets() + "/res/game.ccz", {{"game.lua", "return {}"}});
        declareSize(app.assets() + "/res/game.ccz", "game.lua", 3800000000u);
        ASSERT_LT(readFile(app.assets() + "/res/game.ccz").size(), 1000u);
        ProcessResult r = app.host({"--frames", "20"}, false, kLimited);
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_NE(std::string::npos, r.out.find("survived")) << r.out;
    }
}

TEST(HostileInputs, ScriptArchivesLoadTextOnly) {
    // Precompiled chunks are refused; an empty script packed encrypted loads.
    ASSERT_EQ("", runScript("bytecode = string.dump(function() print('planted') end)"));
    lua_State* L = scriptState();
    lua_getglobal(L, "bytecode");
    const std::string bytecode(lua_tostring(L, -1), lua_objlen(L, -1));
    lua_pop(L, 1);
    HostApp app;
    app.pack({{"main.lua", "assert(require('empty') == true)\n"
                           "print('bytecode', pcall(require, 'evil'))\n"
                           "print('survived') os.exit(0)"},
              {"empty.lua", ""},
              {"evil.lua", bytecode}},
             kProfile);
    ProcessResult r = app.host({"--frames", "20"}, false, kLimited);
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("bytecode\tfalse")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("planted")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("survived")) << r.out;
    EXPECT_NE(std::string::npos, r.err.find("can not load evil.lua")) << r.err;
}

}  // namespace
