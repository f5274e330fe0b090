// Whole update runs driven by a Lua script against a local update server: the events and
// report codes in order, the unpacked files, the saved release numbers, the search paths,
// and every way the version check stops.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "UpdateFixture.h"

#include "app/CGameConfig.h"
#include "engine/io/FileUtils.h"
#include "engine/io/UserDefault.h"
#include "support/ScriptHarness.h"

using namespace testing_support;
using namespace updatetest;

namespace {

int stored(const char* key) { return engine::UserDefault::getInstance()->getIntegerForKey(key, -1); }

std::string join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& p : parts)
        if (!p.empty()) out += (out.empty() ? "" : " ") + p;
    return out;
}

// A listener with an accept queue of one, filled by other clients as when many players
// ask at once: a further connection attempt is dropped at its SYN and, with a 1 s connect
// time-out, lost. serve() lets the crowd go and answers every request with `response`.
class CrowdedListener {
public:
    CrowdedListener() {
        _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        EXPECT_EQ(0, bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
        EXPECT_EQ(0, listen(_fd, 1));
        EXPECT_EQ(0, getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &length));
        _port = ntohs(addr.sin_port);
        for (int i = 0; i < 4; ++i) {  // more than the queue holds: the last wait at their SYN
            int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            _crowd.push_back(c);
        }
    }
    ~CrowdedListener() {
        _stop = true;
        if (_thread.joinable()) _thread.join();
        for (int c : _crowd) close(c);
        close(_fd);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(_port) + path; }
    int served() const { return _served.load(); }

    void serve(const std::string& body) {
        for (int c : _crowd) close(c);
        _crowd.clear();
        // The queue is emptied before this returns, so the next attempt finds room.
        int flags = fcntl(_fd, F_GETFL);
        fcntl(_fd, F_SETFL, flags | O_NONBLOCK);
        for (int c; (c = accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) close(c);
        fcntl(_fd, F_SETFL, flags);
        const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                     "\r\nConnection: close\r\n\r\n" + body;
        _thread = std::thread([this, response] {
            while (!_stop) {
                pollfd p{_fd, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                int c = accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                std::string request;
                char chunk[4096];
                for (;;) {  // a closed member of the crowd ends at once
                    pollfd q{c, POLLIN, 0};
                    if (poll(&q, 1, 2000) <= 0) break;
                    ssize_t n = read(c, chunk, sizeof chunk);
                    if (n <= 0) break;
                    request.append(chunk, static_cast<size_t>(n));
                    if (request.find("\r\n\r\n") != std::string::npos) break;
                }
                if (request.find("\r\n\r\n") != std::string::npos) {
                    ++_served;
                    EXPECT_EQ(static_cast<ssize_t>(response.size()), write(c, response.data(), response.size()));
                }
                close(c);
            }
        });
    }

private:
    int _fd = -1;
    int _port = 0;
    std::vector<int> _crowd;
    std::thread _thread;
    std::atomic<bool> _stop{false};
    std::atomic<int> _served{0};
};

}  // namespace

// Two patches (one XXTEA-encrypted) and a revision, packed and described by valdor-pack.
TEST_F(UpdateTest, ThreePackagesOfBothKindsInstallInOrder) {
    writeFile(at("src1/res/deep/er/file.txt"), "first");
    writeFile(at("src1/readme.txt"), "p1");
    writeFile(at("src2/res/deep/er/file.txt"), "second");
    writeFile(at("src3/res/r.txt"), "revision");
    ProcessResult p = run({packPath(), "update", _served, "--patch", at("src1"), "--file", "p1.zip", "--release",
                           "2", "--sub-release", "300", "--svn", "1001", "--patch", at("src2"), "--encrypt",
                           "--file", "p2.zip", "--release", "3", "--sub-release", "301", "--svn", "1001",
                           "--revision", at("src3"), "--file", "r1.zip", "--release", "330", "--sub-release",
                           "5"});
    ASSERT_EQ(0, p.exitCode) << p.err;
    server().setVersion(readFile(served("version.xml")));
    const size_t s1 = readFile(served("p1.zip")).size(), s2 = readFile(served("p2.zip")).size(),
                 s3 = readFile(served("r1.zip")).size();
    ASSERT_EQ(0, readFile(served("p2.zip")).compare(0, 8, "Tq8vLm2X"));

    startRun();
    ASSERT_TRUE(waitFor("finished")) << trace();
    EXPECT_EQ(join({kRequestOk, kCheckStartFirstRun, kVersionAccepted,
                    seq({R::PatchEntry, R::PatchSized, R::PatchEntry, R::PatchSized, R::BeforeRevisions}),
                    packageRounds({{"p1.zip", s1}, {"p2.zip", s2}, {"r1.zip", s3}}, true)}),
              trace());

    // Each Progress follows its 120 and ends at the package size.
    std::vector<std::string> all = tokens(true);
    int pending = 0;
    for (const std::string& t : all) {
        if (t == E(R::DownloadProgress)) ++pending;
        if (t.compare(0, 2, "P:") == 0) EXPECT_GT(pending--, 0) << trace(true);
    }
    EXPECT_EQ(0, pending);
    for (const auto& last : {std::make_pair("D:p2.zip", s1), std::make_pair("D:r1.zip", s2)}) {
        auto at = std::find(all.begin(), all.end(), last.first);
        auto prev = std::find_if(std::make_reverse_iterator(at), all.rend(),
                                 [](const std::string& t) { return t.compare(0, 2, "P:") == 0; });
        ASSERT_NE(all.rend(), prev);
        EXPECT_EQ("P:" + std::to_string(last.second) + ":" + std::to_string(last.second), *prev);
    }

    // Kind 1 went to the patch directory (the later patch replacing the earlier's file),
    // kind 2 to the revision directory; the working files are gone.
    EXPECT_EQ("second", readFile(patchDir() + "res/deep/er/file.txt"));
    EXPECT_EQ("p1", readFile(patchDir() + "readme.txt"));
    EXPECT_EQ("revision", readFile(revisionDir() + "res/r.txt"));
    EXPECT_FALSE(exists(_writable + "patch/0/temp.ccz"));
    EXPECT_FALSE(exists(_writable + "patch/0/xxtea_temp.ccz"));

    // Search order: revision directory, the patch subdirectories, the patch directory, the app.
    std::vector<std::string> paths = engine::FileUtils::getInstance()->getSearchPaths();
    std::vector<std::string> expected = {revisionDir()};
    for (const char* sub : {"sound", "ske", "particle", "map", "icon", "battle", "res"})
        expected.push_back(patchDir() + sub + "/");
    expected.push_back(patchDir());
    expected.push_back(_assets + "/");
    EXPECT_EQ(expected, paths);

    // The release numbers reached the settings file.
    engine::UserDefault::destroyInstance();
    EXPECT_EQ(330, stored("release_num"));
    EXPECT_EQ(5, stored("sub_release"));
    EXPECT_EQ(1000, stored("app_svn_revision"));
    EXPECT_EQ(1000, stored("sub_svn_rev"));
}

// Version files that stop the check, or leave nothing to install: the exact reports.
TEST_F(UpdateTest, VersionCheckStops) {
    const std::string finish = seq({R::NothingToInstall, R::Finishing}) + " Complete:";
    struct Case {
        const char* what;
        std::string xml;
        std::string expected;
        bool completes;
        bool patchRootCreated;
    };
    const std::string okPatch = entry("patch", 2, 300, 10, 0, 1001, "a.zip");
    const Case cases[] = {
        {"root asks for a new app", versionFile(okPatch, "verison=\"1\""),
         seq({R::CheckStarted, R::Parsed, R::NewAppRequired}), false, false},
        {"not XML", "<update><version value=\"0\">", seq({R::CheckStarted, R::VersionFileInvalid}), false, false},
        {"empty root", "<update/>", seq({R::CheckStarted, R::Parsed, R::RootAccepted}) + " " + finish, true, false},
        {"newer app line", "<update><version value=\"1\">" + okPatch + "</version></update>",
         join({seq({R::CheckStarted, R::Parsed, R::RootAccepted, R::PatchRootCreated, R::NewAppBuild, R::BuildTested,
                    R::VersionEntry, R::VersionDirCreated, R::NewAppRequired}),
               finish}),
         true, true},
        {"sub_release above the app's after an acceptable patch",
         versionFile(okPatch + entry("patch", 3, 401, 10, 0, 1001, "b.zip")),
         join({kCheckStartFirstRun, kVersionAccepted,
               seq({R::PatchEntry, R::PatchSized, R::PatchEntry, R::NewAppRequired}), finish}),
         true, true},
        {"zero sizes",
         versionFile(entry("patch", 2, 300, 0, 0, 1001, "a.zip") + entry("revision", 400, 9, 0, 0, 0, "r.zip")),
         join({kCheckStartFirstRun, kVersionAccepted, seq({R::PatchEntry, R::BeforeRevisions}), finish}), true, true},
        {"old revisions and sub-releases",
         versionFile(entry("patch", 2, 300, 10, 0, 1000, "old-svn.zip") + entry("revision", 329, 9, 10, 0, 0, "r.zip") +
                     entry("revision", 400, 0, 10, 0, 0, "r0.zip")),
         join({kCheckStartFirstRun, kVersionAccepted, seq({R::PatchEntry, R::PatchSized, R::BeforeRevisions}), finish}),
         true, true},
        {"no entries", versionFile(""), join({kCheckStartFirstRun, kVersionAccepted, E(R::BeforeRevisions), finish}),
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        server().setVersion(c.xml);
        startRun();
        std::string last = c.expected.substr(c.expected.rfind(' ') + 1);
        ASSERT_TRUE(waitFor("has('" + last + "')")) << trace();
        runFramesFor(0.2);  // nothing follows
        EXPECT_EQ(join({kRequestOk, c.expected}), trace());
        EXPECT_EQ(c.patchRootCreated, engine::FileUtils::getInstance()->isDirectoryExist(_writable + "patch"));
        if (c.patchRootCreated && c.xml.find("value=\"0\"") != std::string::npos) {
            EXPECT_TRUE(engine::FileUtils::getInstance()->isDirectoryExist(patchDir()));
            EXPECT_TRUE(engine::FileUtils::getInstance()->isDirectoryExist(revisionDir()));
            EXPECT_EQ(revisionDir(), engine::FileUtils::getInstance()->getSearchPaths().front());
        }
    }
}

// Which entries are queued and in what order: type-1 patches, revisions, the stored
// release and sub-release, and a newer app build.
TEST_F(UpdateTest, QueueRules) {
    struct Case {
        const char* what;
        int releaseNum, appSvn, subRelease;  // stored before the run; -1 leaves it unset
        std::vector<std::string> entries;     // kind:release:sub:type:svn:file
        std::string downloads;                // the expected Download events
        int releaseAfter, subReleaseAfter;
    };
    const Case cases[] = {
        {"later type-1 below the last release goes first and counts as release_num", 5, 1000, 0,
         {"patch:9:1:1:1001:t1-first.zip", "patch:8:1:0:1001:a.zip", "patch:7:1:1:1001:t1-later.zip"},
         "D:t1-later.zip D:a.zip", 8, 1},
        {"type-1 above every patch goes last", 5, 1000, 0,
         {"patch:9:1:1:1001:t1.zip", "patch:8:1:0:1001:a.zip"}, "D:a.zip D:t1.zip", 9, 1},
        {"type-1 not above release_num is dropped", 5, 1000, 0,
         {"patch:5:1:1:1001:t1.zip", "patch:6:1:0:1001:a.zip"}, "D:a.zip", 6, 1},
        {"a lone type-1 above release_num is appended", 5, 1000, 0, {"patch:7:2:1:1001:t1.zip"}, "D:t1.zip", 7, 2},
        {"patches not above the last queued release are skipped", 0, 1000, 0,
         {"patch:3:1:0:1001:a.zip", "patch:3:1:0:1001:same.zip", "patch:2:1:0:1001:lower.zip",
          "patch:4:1:0:1001:b.zip"},
         "D:a.zip D:b.zip", 4, 1},
        {"revision 329 is ignored, 330 above the stored sub-release is queued", 0, 1000, 4,
         {"revision:329:9:0:0:r329.zip", "revision:330:4:0:0:r-same-sub.zip", "revision:330:5:0:0:r330.zip"},
         "D:r330.zip", 330, 5},
        {"a newer app build resets release_num", 50, 900, 0, {"patch:3:1:0:1001:a.zip"}, "D:a.zip", 3, 1},
        {"a stored sub_release above the last package's stays", 0, 1000, 7, {"patch:2:5:0:1001:a.zip"}, "D:a.zip",
         2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        engine::UserDefault* settings = engine::UserDefault::getInstance();
        if (c.releaseNum >= 0) settings->setIntegerForKey("release_num", c.releaseNum);
        if (c.appSvn >= 0) settings->setIntegerForKey("app_svn_revision", c.appSvn);
        if (c.subRelease >= 0) settings->setIntegerForKey("sub_release", c.subRelease);
        std::string xml;
        for (const std::string& e : c.entries) {
            char kind[16], file[64];
            unsigned release, sub, type, svn;
            ASSERT_EQ(6, sscanf(e.c_str(), "%15[^:]:%u:%u:%u:%u:%63s", kind, &release, &sub, &type, &svn, file));
            size_t size = addPackage(file, {{std::string(file) + ".txt", e}});
            xml += entry(kind, release, sub, size, type, svn, file);
        }
        server().setVersion(versionFile(xml));
        startRun();
        ASSERT_TRUE(waitFor("finished or " + has(R::DownloadFailed) + " or " + has(R::InstallFailed))) << trace();
        std::string downloads;
        for (const std::string& t : tokens())
            if (t.compare(0, 2, "D:") == 0) downloads += (downloads.empty() ? "" : " ") + t;
        EXPECT_EQ(c.downloads, downloads) << trace();
        EXPECT_TRUE(lua("finished") == "true") << trace();
        EXPECT_EQ(c.releaseAfter, stored("release_num"));
        EXPECT_EQ(c.subReleaseAfter, stored("sub_release"));
        EXPECT_EQ(c.subReleaseAfter > (c.subRelease < 0 ? 0 : c.subRelease), lua(has(R::SubReleaseSaved)) == "true");
        EXPECT_EQ(c.appSvn < 1000, lua(has(R::NewAppBuild)) == "true");
    }
}

// The second package is missing on the server: the first is installed, the run stops
// with 122 and 5, and no release number is saved.
TEST_F(UpdateTest, DownloadErrorAfterTheFirstPackageStopsTheRun) {
    engine::UserDefault::getInstance()->setIntegerForKey("release_num", 1);
    engine::UserDefault::getInstance()->setIntegerForKey("app_svn_revision", 1000);
    size_t s1 = addPackage("p1.zip", {{"one.txt", "1"}});
    server().setVersion(versionFile(entry("patch", 2, 300, s1, 0, 1001, "p1.zip") +
                                    entry("patch", 3, 300, 77, 0, 1001, "missing.zip")));
    startRun();
    ASSERT_TRUE(waitFor(has(R::DownloadFailed))) << trace();
    runFramesFor(0.3);
    EXPECT_EQ(
        join({kRequestOk, kCheckStart, kVersionAccepted,
              seq({R::PatchEntry, R::PatchSized, R::PatchEntry, R::PatchSized, R::BeforeRevisions}),
              seq({R::PackagesFound, R::WorkerStarted}) + " Start:2:" + std::to_string(s1 + 77),
              seq({R::NextPackage, R::PathsPrepared}) + " D:p1.zip " +
                  seq({R::DownloadStarting, R::CreatingDownloader, R::DestinationPrepared, R::Downloaded,
                       R::InstallStarted, R::BeforeDecode, R::BeforeUnpack, R::Unpacked, R::NextPackage,
                       R::PathsPrepared, R::DownloadStarting, R::CreatingDownloader, R::DestinationPrepared}),
              "U:p1.zip I:" + std::to_string(s1) + " D:missing.zip " + seq({R::DownloadError, R::DownloadFailed})}),
        trace());
    EXPECT_EQ("1", readFile(patchDir() + "one.txt"));
    EXPECT_EQ(1, stored("release_num"));
    engine::UserDefault::destroyInstance();
    EXPECT_EQ(-1, stored("release_num"));  // never flushed
}

// A package that is not a ZIP once decoded reports 6 and is downloaded again, after 1 s,
// then 2 s, then 4 s of game time, until the script releases the engine; nothing arrives
// after that.
TEST_F(UpdateTest, PackageThatIsNotAZipIsDownloadedAgainLater) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"plain bytes", "this is not a zip archive at all"},
        {"signed bytes that do not decrypt", "Tq8vLm2X" + std::string(40, '\x7f')},
        {"encrypted text", encryptContent("an encrypted text, not an archive")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        LogCapture log;
        size_t size = addFile("bad.zip", c.bytes);
        server().setVersion(versionFile(entry("patch", 2, 300, size, 0, 1001, "bad.zip")));
        ASSERT_EQ("", runScript("downloads, frame, at = 0, 0, {}"));
        ASSERT_EQ("", runScript(R"(
            onEvent = function(e, t)
                if t == ")" + E(R::NextPackage) +
                                R"(" then downloads = downloads + 1; at[downloads] = frame end
                if downloads == 4 and eng then eng:release(); eng = nil end
            end)"));
        startRun();
        // Frames of 1/60 s each, counted, so the pauses are measured in game time.
        ASSERT_TRUE(runFramesUntil(
            [&] {
                runScript("frame = frame + 1");
                return lua("downloads") == "4";
            },
            20))
            << trace();
        for (int i = 2; i <= 4; ++i) {
            const int gap = std::stoi(lua("at[" + std::to_string(i) + "] - at[" + std::to_string(i - 1) + "]"));
            const int pause = 60 << (i - 2);  // 1 s, 2 s, 4 s
            EXPECT_GE(gap, pause) << i;
            EXPECT_LT(gap, 2 * pause) << i;
        }
        size_t length = tokens(true).size();
        runFramesFor(0.5);
        EXPECT_EQ(length, tokens(true).size()) << trace(true);
        const std::string round = seq({R::Downloaded, R::InstallStarted, R::BeforeDecode, R::BeforeUnpack}) +
                                  " U:bad.zip " +
                                  seq({R::InstallFailed, R::NextPackage, R::PathsPrepared, R::DownloadStarting,
                                       R::CreatingDownloader, R::DestinationPrepared}) +
                                  " D:bad.zip";
        EXPECT_EQ(join({kRequestOk, kCheckStartFirstRun, kVersionAccepted,
                        seq({R::PatchEntry, R::PatchSized, R::BeforeRevisions}),
                        seq({R::PackagesFound, R::WorkerStarted}) + " Start:1:" + std::to_string(size),
                        seq({R::NextPackage, R::PathsPrepared}) + " D:bad.zip " +
                            seq({R::DownloadStarting, R::CreatingDownloader, R::DestinationPrepared}),
                        round, round, round.substr(0, round.rfind(' '))}),  // released before the 4th
                  trace());
        EXPECT_TRUE(log.contains("can not open downloaded zip file " + _writable + "patch/0/xxtea_temp.ccz"));
        EXPECT_TRUE(log.contains("Error when uncompress " + _writable + "patch/0/xxtea_temp.ccz."));
        EXPECT_TRUE(log.contains("UpdateEngine::~UpdateEngine"));
        EXPECT_GE(server().hits("/pkg/bad.zip"), 3);
        engine::UserDefault::destroyInstance();
        EXPECT_EQ(-1, stored("release_num"));  // nothing saved
    }
}

// The version request fails in every way a server can fail: code 1 after the first reports.
TEST_F(UpdateTest, VersionRequestFailures) {
    // Requests that get no answer are made three times (after 1 s, then 2 s); an HTTP error once.
    // (A stalled answer is counted only when the server stops: 0 leaves the count unchecked.)
    const std::vector<std::pair<const char*, int>> cases = {
        {"/stall/version.xml", 0}, {"/drop/version.xml", 3}, {"/pkg/missing.xml", 1}, {"refused", 0}, {"empty", 0}};
    for (const auto& c : cases) {
        const char* path = c.first;
        SCOPED_TRACE(path);
        TearDown();
        SetUp();
        writeFile(served("version.xml"), versionFile(""));
        LogCapture log;
        const std::string p = path;
        // "empty" stands for a profile without "update_url": only "?rand=N" is left.
        const std::string url = p == "refused" ? "http://127.0.0.1:1/version.xml" : p == "empty" ? "" : server().url(p);
        CGameConfig::getInstance()->AddString("update_url", url.c_str());
        startRun();
        ASSERT_TRUE(waitFor(has(R::VersionRequestFailed), 30)) << trace();
        EXPECT_EQ(seq({R::UpdateStarted, R::RequestSent, R::ResponseEntered, R::ResponsePresent, R::TagLogged,
                       R::VersionRequestFailed}),
                  trace());
        EXPECT_TRUE(log.contains("GET test completed"));
        EXPECT_TRUE(log.contains("response failed"));
        if (c.second) EXPECT_EQ(c.second, server().hits(path));
    }
}

// A version request whose connection attempt is lost at a crowded server is made again:
// the run gets its version file and completes, with the reports of a first-time success.
TEST_F(UpdateTest, VersionRequestLostAtACrowdedServerIsMadeAgain) {
    LogCapture log;
    CrowdedListener crowded;
    CGameConfig::getInstance()->AddString("update_url", crowded.url("/version.xml").c_str());
    startRun();
    ASSERT_TRUE(runFramesUntil([&] { return log.contains("it is sent again in 1 s"); }, 30)) << trace();
    EXPECT_EQ(seq({R::UpdateStarted, R::RequestSent}), trace());
    crowded.serve("<update/>");
    ASSERT_TRUE(waitFor("finished or " + has(R::VersionRequestFailed), 30)) << trace();
    EXPECT_EQ(join({kRequestOk, seq({R::CheckStarted, R::Parsed, R::RootAccepted, R::NothingToInstall, R::Finishing}),
                    "Complete:"}),
              trace());
    EXPECT_EQ(1, crowded.served());
    EXPECT_FALSE(log.contains("it is sent again in 2 s"));
}

// The package connection drops halfway, or a released engine's stalled transfer is
// abandoned without a late event.
TEST_F(UpdateTest, PackageConnectionDropsOrStalls) {
    size_t size = addPackage("p.zip", {{"a.txt", std::string(200000, 'a')}});
    server().setVersion(versionFile(entry("patch", 2, 300, size, 0, 1001, "p.zip")));
    startRun(server().url("/drop/"));
    ASSERT_TRUE(waitFor(has(R::DownloadFailed))) << trace();
    std::vector<std::string> t = tokens();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ("D:p.zip " + seq({R::DownloadStarting, R::CreatingDownloader, R::DestinationPrepared, R::DownloadError,
                                R::DownloadFailed}),
              join({t[t.size() - 6], t[t.size() - 5], t[t.size() - 4], t[t.size() - 3], t[t.size() - 2], t.back()}));
    EXPECT_FALSE(exists(_writable + "patch/0/temp.ccz"));

    TearDown();
    SetUp();
    size = addPackage("p.zip", {{"a.txt", "a"}});
    server().setVersion(versionFile(entry("patch", 2, 300, size, 0, 1001, "p.zip")));
    startRun(server().url("/stall/"));
    ASSERT_TRUE(waitFor(has(R::DestinationPrepared))) << trace();
    ASSERT_EQ("", runScript("eng:release() eng = nil"));
    size_t length = tokens(true).size();
    runFramesFor(0.3);
    EXPECT_EQ(length, tokens(true).size()) << trace(true);
}

// A version file over 16 MiB is refused with 2 before anything parses or prints it.
TEST_F(UpdateTest, OversizedVersionFileFailsWith2) {
    LogCapture log;
    std::string xml = versionFile(entry("patch", 2, 300, 10, 0, 1001, "a.zip"));
    xml.insert(xml.size() - std::string("</update>").size(), std::string((16u << 20) + 1 - xml.size(), ' '));
    ASSERT_EQ((16u << 20) + 1, xml.size());
    server().setVersion(xml);
    startRun();
    ASSERT_TRUE(waitFor(has(R::VersionFileInvalid))) << trace();
    runFramesFor(0.2);
    EXPECT_EQ(seq({R::UpdateStarted, R::RequestSent, R::ResponseEntered, R::ResponsePresent, R::TagLogged,
                   R::ResponseSucceeded, R::VersionFileInvalid}),
              trace());
    EXPECT_TRUE(log.contains("more than the 16777216 a version file may have"));
}

// Answers that never end are cut as they arrive: the version file at its 16 MiB (reported
// as an oversized one), its signature at a few kilobytes.
TEST_F(UpdateTest, EndlessAnswersAreCutAsTheyArrive) {
    TempDir keys;
    const std::string key = keygen(keys / "k.sk", keys / "k.pk");
    writeFile(served("version.xml"), versionFile(""));
    writeFile(served("version.xml.sig"), signWith(keys / "k.sk", versionFile("")));
    for (bool signedFile : {false, true}) {
        SCOPED_TRACE(signedFile ? "with its endless signature" : "the version file alone");
        LogCapture log;
        CGameConfig::getInstance()->AddString("update_pubkey", signedFile ? key.c_str() : "");
        CGameConfig::getInstance()->AddString("update_url", server().url("/endless/version.xml").c_str());
        const size_t before = server().endlessBytes();
        startRun();
        ASSERT_TRUE(waitFor(has(R::VersionFileInvalid) + " or " + has(R::VersionRequestFailed), 30)) << trace();
        EXPECT_EQ(seq({R::UpdateStarted, R::RequestSent, R::ResponseEntered, R::ResponsePresent, R::TagLogged,
                       R::ResponseSucceeded, R::VersionFileInvalid}),
                  trace());
        EXPECT_TRUE(log.contains("cut off as it arrived: more than the 16777216 a version file may have"));
        if (signedFile) EXPECT_TRUE(log.contains("the response body passed its limit of 4096 bytes"));
        // The cap, not a time-out, ended them: little more than the cap left the server.
        EXPECT_LT(server().endlessBytes() - before, (16u << 20) + (32u << 20));
        ASSERT_EQ("", runScript("eng:release() eng = nil"));
    }
}

// A package answer that goes on past the size its entry lists is cut off there: the
// download fails as a failed one does, and nothing of it is installed.
TEST_F(UpdateTest, PackageLongerThanItsListedSizeIsCutOff) {
    LogCapture log;
    const size_t size = addPackage("p.zip", {{"a.txt", std::string(100000, 'a')}});
    server().setVersion(versionFile(entry("patch", 2, 300, size, 0, 1001, "p.zip")));
    const size_t before = server().endlessBytes();
    startRun(server().url("/endless/"));
    ASSERT_TRUE(waitFor(has(R::DownloadFailed), 30)) << trace();
    EXPECT_TRUE(log.contains("the file passed its limit of " + std::to_string(size) + " bytes")) << trace();
    EXPECT_FALSE(exists(patchDir() + "a.txt"));
    EXPECT_LT(server().endlessBytes() - before, size + (32u << 20));
}

// "cur_sub_release" that is no number in range reads as 0: a patch with a sub-release
// stops the check with 7. A fraction rounds up.
TEST_F(UpdateTest, AppSubReleaseThatIsNotANumber) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"nan", false},   {"-nan", false}, {"inf", false},  {"-inf", false},
        {"1e300", false}, {"abc", false},  {"350.2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        TearDown();
        SetUp();
        CGameConfig::getInstance()->AddString("cur_sub_release", c.first);
        size_t size = addPackage("a.zip", {{"a.txt", "a"}});
        server().setVersion(versionFile(entry("patch", 2, 351, size, 0, 1001, "a.zip")));
        startRun();
        ASSERT_TRUE(waitFor("finished or " + has(R::InstallFailed))) << trace();
        EXPECT_EQ(c.second, lua("has('D:a.zip')") == "true") << trace();
        EXPECT_EQ(!c.second, lua(has(R::NewAppRequired)) == "true") << trace();
    }
}
