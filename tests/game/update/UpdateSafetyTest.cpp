// What the update refuses and survives: unsigned, wrongly signed or altered packages when
// the profile holds a key or the version file a digest, entries that would land outside
// the unpack directory, and a script releasing the engine in the middle of a run. Also
// the app revision file and OnJoin's choice of the game archive.
#include <signal.h>
#include <sys/resource.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>

#include "UpdateFixture.h"

#include "app/CGameConfig.h"
#include "engine/io/FileUtils.h"
#include "engine/io/UserDefault.h"
#include "support/ScriptHarness.h"

using namespace testing_support;
using namespace updatetest;

namespace {

void setKey(const std::string& hex) { CGameConfig::getInstance()->AddString("update_pubkey", hex.c_str()); }

}  // namespace

// Each package must carry a valid signature when the profile holds a key, and match its
// digest when the version file gives one; otherwise it reports 6 and is fetched again.
TEST_F(UpdateTest, SignaturesAndDigests) {
    struct Case {
        const char* what;
        std::vector<std::string> packFlags;  // signing flags of valdor-pack update
        const char* key;                     // "good", "other" or "" (none)
        bool tamper;
        bool dropDigest;      // the version file loses its sha256 attributes
        const char* refusal;  // the log line of a refused package; null when it installs
    };
    const Case cases[] = {
        {"signed with the profile's key", {"--sign", "good.sk"}, "good", false, false, nullptr},
        {"signed, altered on the server", {"--sign", "good.sk"}, "good", true, false, "does not match its sha256"},
        {"signed, altered, no digest", {"--sign", "good.sk"}, "good", true, true, "fails its signature check"},
        {"signed with another key", {"--sign", "other.sk"}, "good", false, true, "fails its signature check"},
        {"not signed while the profile holds a key", {}, "good", false, false, "carries no valid signature"},
        {"digest only, no key", {"--digests"}, "", false, false, nullptr},
        {"digest only, altered", {"--digests"}, "", true, false, "does not match its sha256"},
        {"signed, no key, altered: the digest still catches it", {"--sign", "good.sk"}, "", true, false,
         "does not match its sha256"},
    };
    TempDir keys;
    const std::string goodKey = keygen(keys / "good.sk", keys / "good.pk");
    keygen(keys / "other.sk", keys / "other.pk");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        LogCapture log;
        writeFile(at("src/res/signed.txt"), "signed content");
        std::vector<std::string> argv = {packPath(), "update", _served, "--patch", at("src"),
                                         "--file", "s.zip", "--release", "2", "--svn", "1001", "--encrypt"};
        for (const std::string& f : c.packFlags) argv.push_back(f == "--sign" || f == "--digests" ? f : keys / f);
        ProcessResult p = run(argv);
        ASSERT_EQ(0, p.exitCode) << p.err;
        if (c.tamper) {
            std::string bytes = readFile(served("s.zip"));
            bytes[bytes.size() / 2] ^= 0x01;
            writeFile(served("s.zip"), bytes);
        }
        const std::string key = c.key;
        setKey(key == "good" ? goodKey : key == "other" ? readFile(keys / "other.pk") : "");
        std::string xml = readFile(served("version.xml"));
        if (c.dropDigest) xml = std::regex_replace(xml, std::regex(" sha256=\"[0-9a-f]*\""), "");
        serveSigned(xml, keys / "good.sk");  // the version file itself passes: the packages are tested
        ASSERT_EQ("", runScript(R"(onEvent = function(e, t) if t == ")" + E(R::InstallFailed) +
                                R"(" and eng then eng:release() eng = nil end end)"));
        startRun();
        ASSERT_TRUE(waitFor("finished or " + has(R::InstallFailed))) << trace();
        if (!c.refusal) {
            EXPECT_EQ("true", lua("finished")) << trace();
            EXPECT_EQ("signed content", readFile(patchDir() + "res/signed.txt"));
        } else {
            EXPECT_TRUE(log.contains(c.refusal)) << trace();
            EXPECT_EQ(seq({R::Downloaded, R::InstallStarted, R::BeforeDecode}) + " U:s.zip " + E(R::InstallFailed),
                      [&] {
                          std::vector<std::string> t = tokens();
                          std::string tail;
                          for (size_t i = t.size() >= 5 ? t.size() - 5 : 0; i < t.size(); ++i)
                              tail += (tail.empty() ? "" : " ") + t[i];
                          return tail;
                      }());
            EXPECT_FALSE(exists(patchDir() + "res/signed.txt"));
        }
    }
}

// Entries with absolute names or ".." components are refused: nothing lands outside the
// unpack directory, nothing of the package lands inside it, and the install reports 6.
TEST_F(UpdateTest, EntriesOutsideTheUnpackDirectoryAreRefused) {
    const std::string outside = at("outside.txt");
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"parent", "../escape.txt"},
        {"nested parent", "res/../../../escape.txt"},
        {"absolute", outside},
        {"bare parent", "res/.."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        TearDown();
        SetUp();
        LogCapture log;
        size_t size = addPackage("slip.zip", {{"ok.txt", "fine"}, {c.second, "escaped"}});
        server().setVersion(versionFile(entry("patch", 2, 300, size, 0, 1001, "slip.zip")));
        ASSERT_EQ("", runScript(R"(onEvent = function(e, t) if t == ")" + E(R::InstallFailed) +
                                R"(" and eng then eng:release() eng = nil end end)"));
        startRun();
        ASSERT_TRUE(waitFor("finished or " + has(R::InstallFailed))) << trace();
        EXPECT_EQ("false", lua("finished"));
        EXPECT_TRUE(log.contains("can not uncompress " + c.second)) << trace();
        EXPECT_FALSE(exists(patchDir() + "ok.txt"));  // staged, then discarded with the package
        EXPECT_FALSE(exists(_writable + "patch/0/patch1000.staging"));
        EXPECT_FALSE(exists(_writable + "patch/0/escape.txt"));
        EXPECT_FALSE(exists(_writable + "patch/escape.txt"));
        EXPECT_FALSE(exists(_writable + "escape.txt"));
        EXPECT_FALSE(exists(outside));
    }
}

// The scripts may release the engine at any point of a run: whatever was still queued for
// it, the HTTP response and the downloader callbacks find it gone.
TEST_F(UpdateTest, ReleasedMidRunStaysQuiet) {
    const std::string points[] = {E(R::RequestSent), "Start:1", E(R::DestinationPrepared), E(R::Downloaded), "D:p.zip",
                                  "U:p.zip",         "I:"};
    for (const std::string& point : points) {
        SCOPED_TRACE(point);
        TearDown();
        SetUp();
        LogCapture log;
        size_t size = addPackage("p.zip", {{"a.txt", std::string(300000, 'x')}});
        server().setVersion(versionFile(entry("patch", 2, 300, size, 0, 1001, "p.zip")));
        ASSERT_EQ("", runScript("releaseAt = '" + point + "'"));
        ASSERT_EQ("", runScript(R"(
            onEvent = function(e, t)
                if eng and t:sub(1, #releaseAt) == releaseAt then eng:release() eng = nil end
            end)"));
        startRun();
        ASSERT_TRUE(waitFor("eng == nil")) << trace();
        size_t length = tokens(true).size();
        runFramesFor(0.4);
        EXPECT_EQ(length, tokens(true).size()) << trace(true);
        EXPECT_EQ(1, log.count("UpdateEngine::~UpdateEngine"));
    }
}

// The app revision file: the first comma-separated field, quotes dropped, read leniently.
TEST_F(UpdateTest, RevisionFile) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"\"1234\",built on the server", 1234},
        {"0x10", 0},
        {"  \t-42,x", -42},
        {"77abc", 77},
        {"\"\"", 0},
        {"12 34", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        writeFile(_assets + "/revision.ccz", c.first);
        engine::UserDefault::destroyInstance();
        ASSERT_EQ("", runScript("e = valdor.UpdateEngine:create('http://unused/') assert(e ~= nil)"));
        EXPECT_EQ(c.second, engine::UserDefault::getInstance()->getIntegerForKey("sub_svn_rev", -1));
    }
    for (const char* text : std::initializer_list<const char*>{"", nullptr}) {
        if (text) writeFile(_assets + "/revision.ccz", text);
        else remove((_assets + "/revision.ccz").c_str());
        EXPECT_EQ("", runScript("assert(valdor.UpdateEngine:create('http://unused/') == nil)"));
    }
}

// OnJoin loads "res/game.ccz" through the search paths: the app's without patches, the
// patched one once a package brought it.
TEST_F(UpdateTest, OnJoinPrefersThePatchedGameArchive) {
    LogCapture log;
    server().setVersion("<update/>");
    startRun();
    ASSERT_TRUE(waitFor("finished")) << trace();
    ASSERT_EQ("", runScript("eng:OnJoin() package.loaded.game = nil joined = require('game')"));
    EXPECT_EQ("app", lua("joined"));
    EXPECT_TRUE(log.contains("loaded 1 chunks from " + _assets + "/res/game.ccz"));

    writeZip(at("patched-game.zip"), {{"game.lua", "return 'patched'"}});
    size_t size = addPackage("g.zip", {{"res/game.ccz", encryptContent(readFile(at("patched-game.zip")))}});
    server().setVersion(versionFile(entry("patch", 2, 300, size, 0, 1001, "g.zip")));
    ASSERT_EQ("", runScript("eng:release() eng = nil"));
    startRun();
    ASSERT_TRUE(waitFor("finished")) << trace();
    ASSERT_EQ("", runScript("eng:OnJoin() package.loaded.game = nil joined = require('game')"));
    EXPECT_EQ("patched", lua("joined"));
    EXPECT_TRUE(log.contains("loaded 1 chunks from " + patchDir() + "res/game.ccz"));
}

// Paths longer than 255 characters are used whole, both the storage directory's and a
// package entry's: nothing lands under a cut name.
TEST_F(UpdateTest, LongPathsAreKeptWhole) {
    const std::string storage = _writable + std::string(200, 's') + "/" + std::string(200, 't') + "/";
    ASSERT_TRUE(engine::FileUtils::createDirectories(storage));
    CGameConfig::getInstance()->AddString("storagePath", storage.c_str());
    const std::string name = "res/" + std::string(150, 'd') + "/" + std::string(150, 'f') + ".txt";
    size_t size = addPackage("long.zip", {{name, "long"}});
    server().setVersion(versionFile(entry("patch", 2, 300, size, 0, 1001, "long.zip")));
    startRun();
    ASSERT_TRUE(waitFor("finished or " + has(R::InstallFailed))) << trace();
    EXPECT_EQ("true", lua("finished"));
    const std::string unpackDir = storage + "patch/0/patch1000/";
    EXPECT_EQ("long", readFile(unpackDir + name));
    EXPECT_EQ(storage + "patch/0/r1000/", engine::FileUtils::getInstance()->getSearchPaths().front());
}

// A destination file that can not be written in full fails the install (6) instead of
// leaving a cut file behind a reported success. The file-size limit stands in for a full disk.
TEST_F(UpdateTest, ShortWriteFailsTheInstall) {
    LogCapture log;
    size_t size = addPackage("big.zip", {{"res/big.bin", std::string(4 << 20, '\0')}});
    ASSERT_LT(size, 1u << 20);
    server().setVersion(versionFile(entry("patch", 2, 300, size, 0, 1001, "big.zip")));
    ASSERT_EQ("", runScript(R"(onEvent = function(e, t) if t == ")" + E(R::InstallFailed) +
                            R"(" and eng then eng:release() eng = nil end end)"));
    struct rlimit old;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    struct rlimit small = old;
    small.rlim_cur = 1 << 20;
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    startRun();
    bool ended = waitFor("finished or " + has(R::InstallFailed));
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ended) << trace();
    EXPECT_EQ("false", lua("finished"));
    EXPECT_TRUE(log.contains("can not write destination file " + _writable + "patch/0/patch1000.staging/res/big.bin"))
        << trace();
    // The staging and the decoded copy are gone, so the disk is not left full.
    EXPECT_FALSE(exists(_writable + "patch/0/patch1000.staging"));
    EXPECT_FALSE(exists(_writable + "patch/0/xxtea_temp.ccz"));
    EXPECT_FALSE(exists(patchDir() + "res"));
}

// Links planted in the writable directory are never written through: a run with a link in
// place of a working file, a staging or kept directory, or on the way to the unpack or the
// version directory leaves everything outside as it was. A link in a place the install
// makes anew is removed as a link; one on the way refuses the package (6) or its download (5).
TEST_F(UpdateTest, LinksInTheWritableDirectoryAreNotFollowed) {
    struct Case {
        const char* link;  // below the writable directory, to the outside directory or its file
        bool toFile;       // the link names outside/victim.bin, else outside/
        const char* ends;  // "finished", or the report that ends the run
        const char* why;   // the log line of a refusal
    };
    const std::string failed = E(R::InstallFailed), downloadFailed = E(R::DownloadFailed);
    const Case cases[] = {
        {"patch/0/temp.ccz.tmp", true, "finished", nullptr},
        {"patch/0/temp.ccz.tmp.resume", true, "finished", nullptr},
        {"patch/0/xxtea_temp.ccz", true, "finished", nullptr},
        {"patch/0/patch1000.staging", false, "finished", nullptr},
        {"patch/0/patch1000.old", false, "finished", nullptr},
        {"patch/0/patch1000/res", false, failed.c_str(), "patch1000/res is a symbolic link"},
        {"patch/0/patch1000", false, failed.c_str(), "patch/0/patch1000 is a symbolic link"},
        {"patch/0", false, downloadFailed.c_str(), "patch/0 is a symbolic link"},
    };
    auto snapshot = [](const std::string& dir) {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            files[e.path().string()] = e.is_regular_file() ? readFile(e.path().string()) : "(dir)";
        return files;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        TearDown();
        SetUp();
        LogCapture log;
        const std::string outside = at("outside");
        writeFile(outside + "/victim.bin", "precious");
        writeFile(outside + "/res/keep.txt", "kept");
        const auto before = snapshot(outside);
        const std::string link = _writable + c.link;
        ASSERT_TRUE(engine::FileUtils::createDirectories(link.substr(0, link.rfind('/'))));
        ASSERT_EQ(0, symlink((c.toFile ? outside + "/victim.bin" : outside).c_str(), link.c_str()));
        writeZip(at("game.zip"), {{"game.lua", "return 'patched'"}});
        size_t size = addPackage("p.zip", {{"res/a.txt", "new"}, {"res/game.ccz", readFile(at("game.zip"))}});
        server().setVersion(versionFile(entry("patch", 2, 300, size, 0, 1001, "p.zip")));
        ASSERT_EQ("", runScript(R"(onEvent = function(e, t) if (t == ")" + failed + R"(" or t == ")" + downloadFailed +
                                R"(") and eng then eng:release() eng = nil end end)"));
        startRun();
        ASSERT_TRUE(waitFor("finished or eng == nil")) << trace();
        if (!c.why) {
            EXPECT_EQ("true", lua("finished")) << trace();
            EXPECT_EQ("new", readFile(patchDir() + "res/a.txt"));
        } else {
            EXPECT_EQ("true", lua("has('" + std::string(c.ends) + "')")) << trace();
            EXPECT_TRUE(log.contains(c.why)) << trace();
        }
        EXPECT_EQ(before, snapshot(outside));
    }
}
