// The update against the origin the demo uses, Debian's nginx with the demo's config: a
// package cut off when the scripts release the engine is resumed with a range request,
// and the next check of an up-to-date game gets a 304. nginx runs as a plain process on
// 127.0.0.1, started and stopped by its pid; the case is skipped where nginx is missing.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "UpdateFixture.h"

#include "app/CGameConfig.h"
#include "support/ScriptHarness.h"

using namespace testing_support;
using namespace updatetest;

namespace {

std::string nginxBinary() {
    for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

// nginx serving `root` from a config made of the demo's template, in `dir`.
class NginxOrigin {
public:
    NginxOrigin(const std::string& dir, const std::string& root, const std::string& rate) : _dir(dir) {
        const std::string free = refusedUrl();  // a port nothing listens on
        _port = free.substr(free.rfind(':') + 1, free.size() - free.rfind(':') - 2);
        std::string conf = readFile(sourceDir() + "/demo/origin/nginx.conf.in");
        for (const auto& fill : {std::make_pair("@DIR@", dir), std::make_pair("@ROOT@", root),
                                 std::make_pair("@PORT@", _port), std::make_pair("@RATE@", rate)})
            conf = std::regex_replace(conf, std::regex(fill.first), fill.second);
        writeFile(dir + "/nginx.conf", conf);
        mkdir((dir + "/temp").c_str(), 0700);
        const std::string binary = nginxBinary(), config = dir + "/nginx.conf", errors = dir + "/error.log";
        _pid = fork();
        if (_pid == 0) {
            execl(binary.c_str(), binary.c_str(), "-p", dir.c_str(), "-c", config.c_str(), "-e", errors.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!exists(dir + "/nginx.pid") && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(_pid, &status, WNOHANG) == _pid) {  // it could not start (the port was taken)
                _pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~NginxOrigin() {
        if (_pid <= 0) return;
        kill(_pid, SIGTERM);
        int status = 0;
        waitpid(_pid, &status, 0);
    }

    bool running() const { return _pid > 0 && exists(_dir + "/nginx.pid"); }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + _port + path; }
    // Access log lines of `uri` (query left off): range, If-Range, If-None-Match, status, bytes.
    std::vector<std::vector<std::string>> requests(const std::string& uri) const {
        std::vector<std::vector<std::string>> out;
        std::istringstream in(readFile(_dir + "/access.log"));
        std::string line;
        const std::regex form(R"re(^([^ ?]*)\S* "([^"]*)" "([^"]*)" "([^"]*)" (\d+) (\d+)$)re");
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_match(line, m, form) && m[1] == uri) out.push_back({m[2].str(), m[3].str(), m[4].str(), m[5].str(), m[6].str()});
        return out;
    }

private:
    std::string _dir, _port;
    pid_t _pid = -1;
};

}  // namespace

TEST_F(UpdateTest, NginxOriginResumesAndRevalidates) {
    if (nginxBinary().empty()) GTEST_SKIP() << "nginx is not installed (scripts/bootstrap.sh installs it)";
    TempDir keys;
    CGameConfig::getInstance()->AddString("update_pubkey", keygen(keys / "k.sk", keys / "k.pk").c_str());
    const std::string content = noise(1 << 20, 3);
    writeFile(at("src/res/big.bin"), content);
    ProcessResult p = run({packPath(), "update", _served, "--sign", keys / "k.sk", "--expires", "1", "--patch",
                           at("src"), "--file", "big.zip", "--release", "2", "--svn", "1001"});
    ASSERT_EQ(0, p.exitCode) << p.err;
    const size_t size = readFile(served("big.zip")).size();

    // Slow enough to be cut off halfway. Another process may take the free port first.
    std::unique_ptr<NginxOrigin> started;
    for (int attempt = 0; attempt < 3 && !(started && started->running()); ++attempt)
        started = std::make_unique<NginxOrigin>(at("nginx"), _served, "512k");
    ASSERT_TRUE(started->running()) << readFile(at("nginx/error.log"));
    NginxOrigin& origin = *started;
    CGameConfig::getInstance()->AddString("update_url", origin.url("/version.xml").c_str());
    const std::string partial = _writable + "patch/0/temp.ccz.tmp";
    startRun(origin.url("/"));
    ASSERT_TRUE(runFramesUntil([&] { return exists(partial) && readFile(partial).size() >= size / 4; }, 15))
        << trace();
    ASSERT_EQ("", runScript("eng:release() eng = nil"));  // the transfer is aborted, its bytes kept
    const size_t kept = readFile(partial).size();

    startRun(origin.url("/"));
    ASSERT_TRUE(waitFor("finished or " + has(R::DownloadFailed) + " or " + has(R::VersionRequestFailed))) << trace();
    ASSERT_EQ("true", lua("finished")) << trace();
    EXPECT_TRUE(readFile(patchDir() + "res/big.bin") == content);
    // Lines are written when an answer ends: wait for the aborted one as well.
    ASSERT_TRUE(runFramesUntil([&] { return origin.requests("/big.zip").size() == 2; }, 5));
    std::vector<std::vector<std::string>> package = origin.requests("/big.zip");
    EXPECT_EQ("-", package[0][0]);
    EXPECT_EQ("bytes=" + std::to_string(kept) + "-", package[1][0]);
    EXPECT_NE("-", package[1][1]);  // If-Range with the ETag of the first answer
    EXPECT_EQ("206", package[1][3]);
    EXPECT_EQ(std::to_string(size - kept), package[1][4]);

    ASSERT_EQ("", runScript("eng:release() eng = nil"));
    startRun(origin.url("/"));
    ASSERT_TRUE(waitFor("finished or " + has(R::VersionRequestFailed))) << trace();
    EXPECT_EQ("true", lua("finished")) << trace();
    ASSERT_TRUE(runFramesUntil([&] { return origin.requests("/version.xml").size() == 3; }, 5));
    const std::vector<std::string> check = origin.requests("/version.xml").back();
    EXPECT_NE("-", check[2]);  // If-None-Match
    EXPECT_EQ("304", check[3]);
    EXPECT_EQ("0", check[4]);
    EXPECT_EQ(3u, origin.requests("/version.xml.sig").size());
}
