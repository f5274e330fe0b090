// Test support for the hot update: an update server on 127.0.0.1 (cpp-httplib, its own
// threads) serving a version file and package files, and a fixture that sets up the app
// package, the writable directory, the profile settings and the Lua script driving a run.
// The tests pump frames on their own (main) thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"
#include "update/UpdateReport.h"

namespace updatetest {

using Entries = std::vector<std::pair<std::string, std::string>>;
using R = UpdateReport;

// A report as the trace records it ("E6"), several in a row ("E101 E102"), and the Lua
// test for one in the trace ("has('E6')").
std::string E(UpdateReport code);
std::string seq(std::initializer_list<UpdateReport> codes);
std::string has(UpdateReport code);

// What the server did for one request, as its log would show.
struct Hit {
    std::string path;
    std::string range, ifRange, ifNoneMatch;  // the request's headers ("" when absent)
    int status = 0;
    size_t bodyBytes = 0;  // body bytes actually sent
};

// How "/cdn/" (and, for its validators, "/version.xml") misbehaves; the defaults answer as
// a static server in front of a CDN does.
struct OriginFaults {
    bool validators = true;   // ETag and Last-Modified sent; If-None-Match and If-Range honoured
    const char* etagForm = "strong";  // "strong", "weak" (W/"...") or "none" (Last-Modified alone)
    bool ranges = true;       // false: a Range is ignored and the whole file comes with 200
    bool refuseRanges = false;     // every range is answered 416
    bool wrongRangeStart = false;  // a 206 that starts one byte before the asked offset
    std::string pinnedEtag;   // sent instead of the content's own (a server that lies)
    size_t cutAfter = 0;      // a response closes its connection after this many body bytes
    size_t holdAfter = 0;     // a response sends this many body bytes, then nothing until the stop
    bool alwaysNotModified = false;  // "/version.xml" answers 304 whatever was asked
};

// Routes: "/version.xml" (the text given to setVersion, with an ETag and 304 answers to a
// matching If-None-Match), "/version.xml.sig" (the text given to setSignature; 404 while
// it is empty), "/pkg/NAME" (the file NAME of the served directory, read at request
// time), "/cdn/NAME" (the same as a static origin answers: ETag, Last-Modified, ranges
// under If-Range, 416 past the end, with the faults of setFaults), "/drop/NAME" (announces
// more than half of it, sends half and closes), "/trickle/NAME" (sends half, then nothing
// until the server stops), "/stall/NAME" (answers nothing until the server stops),
// "/endless/NAME" (sends it, then spaces for as long as the peer reads).
class UpdateServer {
public:
    explicit UpdateServer(const std::string& servedDir);
    ~UpdateServer();

    std::string url(const std::string& path) const;
    void setVersion(const std::string& xml);
    void setSignature(const std::string& base64);
    void setFaults(const OriginFaults& faults);
    int hits(const std::string& path) const;  // requests for exactly this path
    std::vector<Hit> log(const std::string& path) const;  // what was answered, in order
    size_t endlessBytes() const { return _endlessBytes.load(); }  // body bytes "/endless/" sent so far

private:
    // Answers as a static origin with `bytes` as the file's content.
    void serve(const httplib::Request& req, httplib::Response& res, std::shared_ptr<const std::string> bytes,
               const OriginFaults& faults);

    std::string _dir;
    mutable std::mutex _mutex;  // guards _version, _signature, _faults, _hits and _log
    std::string _version, _signature;
    OriginFaults _faults;
    std::map<std::string, int> _hits;
    std::vector<std::pair<Hit, std::shared_ptr<std::atomic<size_t>>>> _log;
    std::atomic<size_t> _endlessBytes{0};
    testing_support::LocalHttpServer _http;  // last: stops before the state its handlers use
};

// The base64 Ed25519 signature of `bytes` by the secret key that valdor-pack keygen wrote.
std::string signWith(const std::string& keyFile, const std::string& bytes);
// Makes a key pair with the packing tool; returns the public key's hex text.
std::string keygen(const std::string& secretPath, const std::string& publicPath);

// Bytes that do not compress, so that a package is as large as its content.
std::string noise(size_t size, uint32_t seed);

// One entry of a version file.
std::string entry(const char* kind, unsigned release, unsigned subRelease, size_t size, unsigned type,
                  unsigned svn, const std::string& file, const std::string& extra = "");
std::string versionFile(const std::string& entries, const std::string& rootAttributes = "",
                        unsigned value = 0);

class UpdateTest : public ::testing::Test {
protected:
    static constexpr unsigned kAppRevision = 1000;

    void SetUp() override;
    void TearDown() override;

    // A ZIP of `entries` (XXTEA-encrypted when asked) in the served directory; its size.
    size_t addPackage(const std::string& name, const Entries& entries, bool encrypt = false);
    // Raw bytes as a served file; its size.
    size_t addFile(const std::string& name, const std::string& bytes);
    // Serves `xml` as the version file with its signature by the secret key in `keyFile`.
    void serveSigned(const std::string& xml, const std::string& keyFile);
    std::string served(const std::string& name) const { return _served + "/" + name; }

    // Creates the engine from a script (base URL `base`, default the server's "/pkg/"),
    // registers a recording listener for every event and calls update().
    void startRun(const std::string& base = "");
    // Runs frames until the Lua expression holds; false after `seconds`.
    bool waitFor(const std::string& luaCondition, double seconds = 15.0);
    void runFramesFor(double seconds);
    // The recorded events as tokens (E(code), "Start:3:1200", "D:p1.zip", "P:10:10",
    // "U:p1.zip", "I:120", "Complete:"), progress (its report and "P:...") left out unless asked.
    std::string trace(bool withProgress = false);
    std::vector<std::string> tokens(bool withProgress = false);
    // The value of a Lua expression as text.
    std::string lua(const std::string& expression);

    std::string patchDir() const { return _writable + "patch/0/patch1000/"; }
    std::string revisionDir() const { return _writable + "patch/0/r1000/"; }
    const std::string& writable() const { return _writable; }
    const std::string& assets() const { return _assets; }
    UpdateServer& server() { return *_server; }

    // A path in this case's own directory (made anew by each SetUp).
    std::string at(const std::string& name) const { return *_root / name; }

    std::unique_ptr<testing_support::TempDir> _root;
    std::string _writable, _assets, _served;
    std::unique_ptr<UpdateServer> _server;
};

// Expected report sequences.
extern const std::string kRequestOk;  // update started to the check
// From the check's start through the patch root and the build test, for a first run.
extern const std::string kCheckStartFirstRun;
extern const std::string kCheckStart;       // the same without the new app build
extern const std::string kVersionAccepted;  // a version entry to its search paths
// The rounds of a run of packages (name, size) after the check found them: Start, each
// package, the save (with the sub-release when `subReleaseSaved`) and "Complete".
std::string packageRounds(const std::vector<std::pair<std::string, size_t>>& packages, bool subReleaseSaved);

}  // namespace updatetest
