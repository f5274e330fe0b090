// Updates that survive faults, through valdor-host as players run it: the host killed by
// its pid during the download, the unpack, the move into place and before the save; a
// full disk; a server that dies mid-package; a 20 MB package resumed after a kill. After each, the next launch (its download
// failing) joins whole files of one release, the next good run converges, and nothing is
// written outside the writable directory. The kill points are held by VALDOR_TEST_HOLD_AT.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <dirent.h>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <thread>

#include "UpdateFixture.h"

using namespace testing_support;
using namespace updatetest;

namespace {

const char* const kBoot = R"(
local eng = valdor.UpdateEngine:create(os.getenv("VALDOR_TEST_BASE"))
eng:retain()
local function join(how)
    eng:OnJoin()
    local ok, game = pcall(require, "game")
    print("joined", how, ok and game or "broken")
    os.exit(0)
end
eng:RegLuaListener("Complete", function() join("complete") end)
eng:RegLuaListener("Error", function(e) if e.intValue < 100 then join("error" .. e.intValue) end end)
eng:update()
)";

struct Launch {
    std::string base;      // where the packages are fetched from
    std::string holdAt;    // VALDOR_TEST_HOLD_AT, "" for none
    rlim_t fileLimit = 0;  // RLIMIT_FSIZE in bytes, 0 for none
    off_t killAtPartial = 0;  // kill once the partial download holds this many bytes, 0 for never
    // With this, the hold is not killed: this runs once, then the host goes on to its end.
    std::function<void()> whileHeld;
};

struct Outcome {
    std::string out, err;
    bool killed = false;
};

// Every file below `dir` with its size, skipping the subdirectory `skip`.
void listTree(const std::string& dir, const std::string& skip, std::map<std::string, off_t>& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        if (path == skip) continue;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            listTree(path, skip, out);
        else
            out[path] = st.st_size;
    }
    closedir(d);
}

class FaultTest : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        _hostWritable = at("host-writable");
        writeFile(at("boot/main.lua"), kBoot);
        writeFile(at("profile.xml"), "<p><element label=\"update_url\" value=\"" + server().url("/version.xml") +
                                         "\"/><element label=\"cur_sub_release\" value=\"400\"/></p>");
        for (const char* v : {"v1", "v3"}) {
            writeFile(at(std::string("game-") + v + "/game.lua"), std::string("return '") + v + "'");
            // Written first, so that a kill between the two moves finds one of each release.
            writeFile(at(std::string(v) + "/res/data.txt"), std::string(v) + std::string(3 << 20, '.'));
            // Bytes that do not compress, so that half a package is more than a write buffer.
            std::string noise(200000, '\0');
            uint32_t x = v[1];
            for (char& ch : noise) ch = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
            writeFile(at(std::string(v) + "/res/noise.bin"), noise);
        }
        for (std::vector<std::string> argv :
             {std::vector<std::string>{packPath(), "scripts", at("boot"), _assets + "/res/update.ccz", "--encrypt"},
              {packPath(), "profile", at("profile.xml"), _assets + "/profile.ccz", "--encrypt"},
              {packPath(), "scripts", at("game-v1"), at("v1/res/game.ccz"), "--encrypt"},
              {packPath(), "scripts", at("game-v3"), at("v3/res/game.ccz"), "--encrypt"},
              {packPath(), "update", _served, "--name", "v1.xml", "--patch", at("v1"), "--file", "v1.zip", "--release",
               "1", "--svn", "1001"},
              {packPath(), "update", _served, "--name", "v3.xml", "--patch", at("v3"), "--file", "v3.zip", "--release",
               "3", "--svn", "1001"}}) {
            ProcessResult p = run(argv);
            ASSERT_EQ(0, p.exitCode) << p.err;
        }
    }

    // Runs the host to its end, or until it logs "holding at" and is killed by its pid (or,
    // with `whileHeld`, is let go on).
    Outcome launch(const Launch& l) {
        Outcome o;
        const std::string outPath = at("host.out"), errPath = at("host.err");
        std::vector<std::string> argv = command({hostPath(), "--assets", _assets, "--writable", _hostWritable, "--fast",
                                                 "--no-java", "--frames", "100000000"});
        std::vector<std::string> env = {"VALDOR_TEST_BASE=" + l.base, "PATH=/usr/bin:/bin"};
        if (!l.holdAt.empty()) env.push_back("VALDOR_TEST_HOLD_AT=" + l.holdAt);
        const std::string go = at("go");
        remove(go.c_str());
        if (l.whileHeld) env.push_back("VALDOR_TEST_HOLD_UNTIL=" + go);
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(&a[0]);
        args.push_back(nullptr);
        for (auto& e : env) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            if (l.fileLimit) {
                signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
                struct rlimit limit = {l.fileLimit, l.fileLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        bool resumed = false;
        for (;;) {
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            // The download is held by the server: half the package is in the temporary file.
            struct stat partial;
            const bool hasPartial = stat((_hostWritable + "/patch/0/temp.ccz.tmp").c_str(), &partial) == 0;
            const bool held =
                l.killAtPartial ? hasPartial && partial.st_size >= l.killAtPartial
                : l.holdAt == "download"
                    ? hasPartial && partial.st_size > 0
                    : !l.holdAt.empty() && readFile(errPath).find("holding at " + l.holdAt) != std::string::npos;
            if (held && l.whileHeld && !resumed) {
                l.whileHeld();
                writeFile(go, "");
                resumed = true;
            }
            const bool killNow = held && !l.whileHeld;
            if (killNow || std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                o.killed = killNow;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        o.out = readFile(outPath);
        o.err = readFile(errPath);
        return o;
    }

    std::string patchFile(const std::string& name) const { return _hostWritable + "/patch/0/patch1000/" + name; }
    // The release of the joined game and of the data file beside it: they must agree.
    std::string dataRelease() const { return readFile(patchFile("res/data.txt")).substr(0, 2); }

    std::string _hostWritable;
};

}  // namespace

TEST_F(FaultTest, EveryFaultLeavesOneWholeRelease) {
    struct Case {
        const char* fault;
        Launch launch;     // the launch that meets the fault
        const char* left;  // the release the next launch joins
    };
    const Case cases[] = {
        {"killed during the download", {"/trickle/", "download"}, "v1"},
        {"killed during the unpack", {"/pkg/", "unpack"}, "v1"},
        {"killed between two moves into place", {"/pkg/", "move"}, "v3"},
        {"killed between the unpack and the save", {"/pkg/", "save"}, "v3"},
        {"a full disk", {"/pkg/", "", 1 << 20}, "v1"},
        {"the server dies mid-package", {"/drop/", ""}, "v1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        TearDown();
        SetUp();
        server().setVersion(readFile(served("v1.xml")));
        Outcome first = launch({server().url("/pkg/")});
        ASSERT_NE(std::string::npos, first.out.find("joined\tcomplete\tv1\n")) << first.out << first.err;

        std::map<std::string, off_t> before, after;
        listTree(_root->path(), _hostWritable, before);
        server().setVersion(readFile(served("v3.xml")));
        Launch faulty = c.launch;
        faulty.base = server().url(faulty.base);
        Outcome fault = launch(faulty);
        if (!faulty.holdAt.empty()) {
            ASSERT_TRUE(fault.killed) << fault.err;
        } else {
            EXPECT_NE(std::string::npos, fault.out.find("joined\terror")) << fault.out;
            EXPECT_NE(std::string::npos, fault.out.find("\tv1\n")) << fault.out;
        }

        // The next launch can not download: it joins whole files of one release.
        Outcome next = launch({server().url("/pkg/gone/")});
        const std::string failed = "joined\terror" + std::to_string(static_cast<int>(R::DownloadFailed)) + "\t";
        EXPECT_NE(std::string::npos, next.out.find(failed + c.left + "\n")) << next.out << next.err;
        EXPECT_EQ(c.left, dataRelease());
        EXPECT_FALSE(exists(_hostWritable + "/patch/0/patch1000.staging"));
        EXPECT_FALSE(exists(_hostWritable + "/patch/install.journal"));

        // A good run converges, and a run after it finds nothing to fetch.
        Outcome good = launch({server().url("/pkg/")});
        EXPECT_NE(std::string::npos, good.out.find("joined\tcomplete\tv3\n")) << good.out << good.err;
        EXPECT_EQ("v3", dataRelease());
        const int fetched = server().hits("/pkg/v3.zip");
        Outcome again = launch({server().url("/pkg/")});
        EXPECT_NE(std::string::npos, again.out.find("joined\tcomplete\tv3\n")) << again.out;
        EXPECT_EQ(fetched, server().hits("/pkg/v3.zip"));

        listTree(_root->path(), _hostWritable, after);
        for (auto* tree : {&before, &after})
            for (const char* log : {"/host.out", "/host.err"}) tree->erase(_root->path() + log);
        EXPECT_EQ(before, after);
    }
}

// Killed halfway through a 20 MB package, the next launch asks the origin for the rest:
// about half the bytes go over the wire again, and the installed file is the packed one.
TEST_F(FaultTest, KilledHalfwayThroughAPackageResumesWithARangeRequest) {
    const std::string big = noise(20u << 20, 7);
    writeFile(at("big/res/big.bin"), big);
    ProcessResult p = run({packPath(), "update", _served, "--name", "big.xml", "--digests", "--patch", at("big"), "--file",
                           "big.zip", "--release", "1", "--svn", "1001"});
    ASSERT_EQ(0, p.exitCode) << p.err;
    const size_t size = readFile(served("big.zip")).size();
    server().setVersion(readFile(served("big.xml")));

    OriginFaults halfway;
    halfway.holdAfter = size / 2;
    server().setFaults(halfway);
    Launch first{server().url("/cdn/")};
    first.killAtPartial = static_cast<off_t>(size / 2 - (256 << 10));  // the rest may wait in write buffers
    Outcome killed = launch(first);
    ASSERT_TRUE(killed.killed) << killed.err;
    const size_t kept = readFile(_hostWritable + "/patch/0/temp.ccz.tmp").size();

    server().setFaults(OriginFaults());
    Outcome next = launch({server().url("/cdn/")});
    EXPECT_NE(std::string::npos, next.out.find("joined\tcomplete\t")) << next.out << next.err;
    const std::vector<Hit> hits = server().log("/cdn/big.zip");
    ASSERT_EQ(2u, hits.size());
    EXPECT_EQ("", hits[0].range);
    EXPECT_EQ("bytes=" + std::to_string(kept) + "-", hits[1].range);
    EXPECT_FALSE(hits[1].ifRange.empty());
    EXPECT_EQ(206, hits[1].status);
    EXPECT_EQ(size - kept, hits[1].bodyBytes);
    EXPECT_GT(hits[1].bodyBytes, size * 45 / 100);
    EXPECT_LT(hits[1].bodyBytes, size * 52 / 100);
    EXPECT_TRUE(readFile(patchFile("res/big.bin")) == big);
    EXPECT_FALSE(exists(_hostWritable + "/patch/0/temp.ccz.tmp"));
}

// A move that fails after the commit, here at a file put where the package needs a
// directory (which stops root as well as the game), takes back the moves already made:
// the install reports 6 and the tree stays one whole release, then and at the next launch;
// once the way is clear a run installs the package.
TEST_F(FaultTest, AMoveFailingAfterTheCommitTakesBackTheOthers) {
    writeFile(at("v4/res/data.txt"), "v4 data");
    writeFile(at("v4/zz/b.txt"), "v4 b");
    ProcessResult p = run({packPath(), "update", _served, "--name", "v4.xml", "--patch", at("v4"), "--file", "v4.zip",
                           "--release", "4", "--svn", "1001"});
    ASSERT_EQ(0, p.exitCode) << p.err;
    server().setVersion(readFile(served("v1.xml")));
    Outcome first = launch({server().url("/pkg/")});
    ASSERT_NE(std::string::npos, first.out.find("joined\tcomplete\tv1\n")) << first.out << first.err;

    server().setVersion(readFile(served("v4.xml")));
    Launch blocked{server().url("/pkg/"), "commit"};
    blocked.whileHeld = [&] { writeFile(patchFile("zz"), "in the way"); };
    const std::string failed = "joined\terror" + std::to_string(static_cast<int>(R::InstallFailed)) + "\tv1\n";
    for (const Launch& l : {blocked, Launch{server().url("/pkg/")}}) {
        SCOPED_TRACE(l.holdAt.empty() ? "the next launch" : "the way blocked after the commit");
        Outcome o = launch(l);
        EXPECT_NE(std::string::npos, o.out.find(failed)) << o.out << o.err;
        if (!l.holdAt.empty())
            EXPECT_NE(std::string::npos, o.err.find("can not move " + _hostWritable + "/patch/0/patch1000.staging/zz/b.txt"))
                << o.err;
        EXPECT_EQ("v1", dataRelease());
        EXPECT_EQ("in the way", readFile(patchFile("zz")));
        for (const char* left : {"/patch/install.journal", "/patch/0/patch1000.staging", "/patch/0/patch1000.old"})
            EXPECT_FALSE(exists(_hostWritable + left)) << left;
    }

    remove(patchFile("zz").c_str());
    Outcome good = launch({server().url("/pkg/")});
    EXPECT_NE(std::string::npos, good.out.find("joined\tcomplete\tv1\n")) << good.out << good.err;
    EXPECT_EQ("v4 data", readFile(patchFile("res/data.txt")));
    EXPECT_EQ("v4 b", readFile(patchFile("zz/b.txt")));
}
