// Cost of a whole hot-update run installing one 18 MB package (60 MB unpacked) from a local
// server, paired with the least the same job takes: libcurl downloading the file and minizip
// unpacking it, and the longest frame the run holds the main thread for; the
// check of a 200 KB version file of 10,000 versions, with a file lookup after it; a
// download resumed halfway beside a whole one, with the bytes and requests it costs; and
// the main-thread time of the signed 304 check of an up-to-date game; and the checks and
// decode of a signed, digested, encrypted package beside its libraries called bare.
// The server runs on its own threads; the run's frames are driven on the bench's thread.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <minizip/unzip.h>
#include <sodium.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/CGameConfig.h"
#include "app/GameSecrets.h"
#include "engine/base/Director.h"
#include "engine/io/FileUtils.h"
#include "engine/io/UserDefault.h"
#include "engine/io/Xxtea.h"
#include "engine/io/ZipWriter.h"
#include "engine/net/Downloader.h"
#include "engine/script/LuaArgs.h"
#include "engine/script/LuaEngine.h"
#include "update/PackageInstall.h"
#include "update/UpdateEngine.h"

extern "C" {
#include <lua.h>
}

namespace {

constexpr size_t kEntries = 60;
constexpr size_t kEntryBytes = 1024 * 1024;
// The test is i % 20 == 0, so of the 60 entries numbers 0, 20 and 40 are noise and the other 57
// are text.
constexpr size_t kNoiseEvery = 20;  // one entry in twenty incompressible, like packed images
constexpr int kVersions = 10000;             // 20 bytes each: a 200 KB version file
// This number is both the highest patch release in /installed.xml and the release_num that
// BM_NotModifiedCheck records, so the two have to change together.
constexpr int kInstalledPatches = 300;       // entries of the up-to-date game's version file

// A file that can not be opened gives the same empty string as an empty one; a caller that cares
// has to check the size.
std::string readAll(const std::string& path) {
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char chunk[1 << 16];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    fclose(f);
    return out;
}

// Skeleton-like JSON text: about a quarter of its size once deflated.
void fillText(std::mt19937_64& random, std::vector<uint8_t>& bytes) {
    static const char* const kWords[] = {"bone", "slot", "attachment", "x", "y", "rotation", "scaleX",
                                         "scaleY", "time", "curve", "name", "color", "vertices", "uvs",
                                         "triangles", "event", "ik", "ffd", "mix"};
    const size_t words = sizeof kWords / sizeof kWords[0];
    std::string text;
    char line[160];
    while (text.size() < bytes.size()) {
        // The draw 0..99999 maps to -500.00..499.99: 12345, for one, gives 123.45 - 500 = -376.55.
        const double value = static_cast<double>(random() % 100000) / 100.0 - 500.0;
        snprintf(line, sizeof line, "{\"%s\":%.2f,\"%s\":%u,\"n\":\"%s_%u\"},\n", kWords[random() % words], value,
                 kWords[random() % words], static_cast<unsigned>(random() % 1000), kWords[random() % words],
                 static_cast<unsigned>(random() % 100));
        text += line;
    }
    // The loop ends once the text is at least as long as the buffer, so this copy stays within it.
    // The surplus is dropped, and the last record may be cut in the middle.
    memcpy(bytes.data(), text.data(), bytes.size());
}

// Works in whole 8-byte words, so a tail shorter than 8 bytes would keep its old contents.
// kEntryBytes divides by 8, and 131,072 draws fill an entry completely.
void fillNoise(std::mt19937_64& random, std::vector<uint8_t>& bytes) {
    for (size_t j = 0; j + 8 <= bytes.size(); j += 8) {
        uint64_t v = random();
        memcpy(&bytes[j], &v, 8);
    }
}

// With -f a path that does not exist counts as success, so callers can clear a directory before
// its first use. A failure is printed and the benchmark goes on.
void removeTree(const std::string& path) {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "can not remove %s\n", path.c_str());
}

// The package, the server and the directories, made once for all benchmarks.
class Setup {
public:
    // Built on the first call, inside whichever benchmark runs first, and destroyed at exit, when
    // the server stops and the temporary tree goes.
    static Setup& get() {
        static Setup setup;
        return setup;
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(_port) + path; }
    const std::string& root() const { return _root; }
    size_t packageSize() const { return _package->size(); }
    const std::string& package() const { return *_package; }
    const std::string& publicKeyHex() const { return _publicKey; }

    // "/origin/package.zip" answers ranges under If-Range and closes after `cutAfter`
    // body bytes (0: never); these count its requests and the body bytes it sent.
    std::atomic<size_t> cutAfter{0};
    // Atomic because the server's threads add to the counters while the bench's thread reads and
    // resets them.
    std::atomic<int> originRequests{0};
    std::atomic<size_t> originBytes{0};

private:
    // Makes the package and the assets, registers the routes, and only then binds the port and
    // starts the listening thread, so a request can not arrive before its route exists. The fixed
    // seed makes the random sequence repeat from run to run.
    Setup() {
        char tmpl[] = "/tmp/valdor-update-bench-XXXXXX";
        _root = mkdtemp(tmpl);
        std::mt19937_64 random(42);
        auto zip = engine::ZipWriter::create(_root + "/package.zip");
        std::vector<uint8_t> bytes(kEntryBytes);
        for (size_t i = 0; i < kEntries; ++i) {
            if (i % kNoiseEvery == 0)
                fillNoise(random, bytes);
            else
                fillText(random, bytes);
            // Ten entries share a directory: entry 37 becomes res/pack3/file37.bin, and the 60
            // entries spread over pack0 to pack5.
            zip->add("res/pack" + std::to_string(i / 10) + "/file" + std::to_string(i) + ".bin", bytes.data(),
                     bytes.size());
        }
        zip->close();
        // Read back only after close(), so that the copy the server sends is the finished archive.
        _package = std::make_shared<std::string>(readAll(_root + "/package.zip"));
        engine::FileUtils::createDirectories(_root + "/assets");
        // The assets carry revision 1000, one below the svn_release 1001 of the patches in the
        // version files.
        FILE* rev = fopen((_root + "/assets/revision.ccz").c_str(), "wb");
        fputs("1000", rev);
        fclose(rev);

        // The handlers capture this shared pointer by value, so they hold the package themselves
        // instead of referring to a local of the constructor.
        std::shared_ptr<std::string> package = _package;
        _server.Get("/pkg/package.zip", [package](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(package->size(), "application/octet-stream",
                                     [package](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // The library calls the provider again with a growing
                                         // offset until the body is complete, so sending at most 1
                                         // MiB per call shortens nothing.
                                         size_t n = std::min<size_t>(length, 1 << 20);
                                         return sink.write(package->data() + offset, n);
                                     });
        });
        // The size is the package's real one, and the file name is relative: runOnce passes the
        // "/pkg/" URL to UpdateEngine::create, and the route above serves the package under it.
        const std::string version = "<update><version value=\"0\"><patch release=\"2\" sub_release=\"1\" size=\"" +
                                    std::to_string(_package->size()) +
                                    "\" type=\"0\" svn_release=\"1001\" file=\"package.zip\"/></version></update>";
        _server.Get("/version.xml", [version](const httplib::Request&, httplib::Response& res) {
            res.set_content(version, "text/xml");
        });
        // The origin of the resumed download: a fixed ETag, ranges guarded by If-Range.
        _server.Get("/origin/package.zip", [this, package](const httplib::Request& req, httplib::Response& res) {
            // The library has already parsed the Range header into this list and would slice the
            // body by it a second time. The raw header stays readable, and the code below works
            // from that.
            const_cast<httplib::Request&>(req).ranges.clear();  // answered here, not by the library
            ++originRequests;
            const std::string etag = "\"bench-package\"";
            res.set_header("ETag", etag);
            unsigned long long first = 0;
            size_t start = 0;
            res.status = 200;
            // Takes the form "bytes=N-" with a matching ETag and N inside the package; anything
            // else, a missing header included, gets the whole file with 200. For a package of
            // 18,000,000 bytes and N = 9,000,000 the answer is 206 with "bytes
            // 9000000-17999999/18000000" and a body of 9,000,000 bytes.
            if (sscanf(req.get_header_value("Range").c_str(), "bytes=%llu-", &first) == 1 &&
                req.get_header_value("If-Range") == etag && first < package->size()) {
                start = static_cast<size_t>(first);
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                    std::to_string(package->size() - 1) + "/" +
                                                    std::to_string(package->size()));
            }
            // Read once per request, so a response keeps its limit even if the bench's thread
            // changes cutAfter while it is being sent.
            const size_t cut = cutAfter;
            res.set_content_provider(package->size() - start, "application/octet-stream",
                                     [this, package, start, cut](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // The cut counts from the start of this response's body,
                                         // not of the package. With a cut of 2,500,000 the pieces
                                         // are 1,048,576, 1,048,576 and 402,848 bytes; the next
                                         // call finds offset at the cut and returns false.
                                         if (cut && offset >= cut) return false;  // closes the connection
                                         size_t n = std::min<size_t>(length, 1 << 20);
                                         if (cut) n = std::min(n, cut - offset);
                                         if (!sink.write(package->data() + start + offset, n)) return false;
                                         // Added after the write succeeded, so a piece the
                                         // connection refused is not counted.
                                         originBytes += n;
                                         return true;
                                     });
        });
        // The up-to-date game's version file, signed, with an ETag that a revalidation matches.
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        // Has to come before the other sodium calls. It returns 1 when the library is already
        // initialised, so only a negative value is a failure. BM_PackageChecks relies on this call
        // too, since it makes its keys after Setup::get().
        if (sodium_init() < 0) abort();
        crypto_sign_keypair(pk, sk);
        // Two hex digits for each byte and one more for the terminating zero.
        char hex[sizeof pk * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
        _publicKey = hex;
        std::string installed = "<update expires=\"2099-01-01T00:00:00Z\"><version value=\"0\">";
        // The attributes have the lengths of the real encodings: 64 hex digits for a 32-byte
        // SHA-256, and 88 base64 characters for a 64-byte signature.
        for (int i = 1; i <= kInstalledPatches; ++i)
            installed += "<patch release=\"" + std::to_string(i) + "\" sub_release=\"1\" size=\"1000\" type=\"0\" "
                         "svn_release=\"1001\" file=\"p" + std::to_string(i) + ".zip\" sha256=\"" + std::string(64, '0') +
                         "\" sig=\"" + std::string(88, 'A') + "\"/>";
        installed += "</version></update>";
        unsigned char sig[crypto_sign_BYTES];
        // The signature covers exactly these bytes, closing tags included, so the text must not
        // change between here and the route that serves it.
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(installed.data()), installed.size(), sk);
        char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
        const std::string signature = b64;
        _server.Get("/installed.xml", [installed](const httplib::Request& req, httplib::Response& res) {
            res.set_header("ETag", "\"installed\"");
            // A first request has no matching If-None-Match and gets the full text with its ETag;
            // a request that sends the ETag back gets 304 and no body.
            if (req.get_header_value("If-None-Match") == "\"installed\"")
                res.status = 304;
            else
                res.set_content(installed, "text/xml");
        });
        _server.Get("/installed.xml.sig", [signature](const httplib::Request&, httplib::Response& res) {
            res.set_content(signature, "text/plain");
        });
        // 10,000 elements of 20 bytes and 17 bytes of enclosing tags make 200,017 bytes. The
        // versions hold no patches, so there is no package to fetch.
        std::string many = "<update>";
        for (int i = 0; i < kVersions; ++i) many += "<version value=\"0\"/>";
        many += "</update>";
        _server.Get("/many.xml",
                    [many](const httplib::Request&, httplib::Response& res) { res.set_content(many, "text/xml"); });
        // Binding here and not on the new thread means the port is known by the time the
        // constructor returns, which url() depends on.
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
    }
    // stop() makes the listening call return so that join() can finish; destroying a thread that
    // is still joinable would end the process. The files go last, once the server is down.
    ~Setup() {
        _server.stop();
        _thread.join();
        removeTree(_root);
    }

    std::string _root;
    std::shared_ptr<std::string> _package;
    std::string _publicKey;
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
};

// A script listener that notes how the run ended.
const char* const kListener = R"(
benchDone = nil
function benchListener(e)
    if e.name == "Complete" then benchDone = "complete"
    elseif e.intValue == 1 or e.intValue == 2 or e.intValue == 5 or e.intValue == 6 or e.intValue == 7 then
        benchDone = "failed " .. e.intValue
    end
end
)";

// Looks the global up anew at each call, so handlers made after BM_NotModifiedCheck has replaced
// benchListener get the replacement.
engine::ScriptHandler listenerHandler() {
    lua_State* L = engine::LuaEngine::getInstance()->getLuaStack()->getLuaState();
    lua_getglobal(L, "benchListener");
    engine::ScriptHandler handler = engine::lua::toHandler(L, -1);
    lua_pop(L, 1);
    return handler;
}

// Empty while the run is still going, since benchDone is then nil. The text is copied into the
// string before the pop, because Lua guarantees the pointer only while the value is on the stack.
std::string runState() {
    lua_State* L = engine::LuaEngine::getInstance()->getLuaStack()->getLuaState();
    lua_getglobal(L, "benchDone");
    std::string state = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return state;
}

// Points the engine at a fresh writable directory under the bench's root.
void freshInstall(const std::string& writable) {
    Setup& setup = Setup::get();
    removeTree(writable);
    engine::FileUtils::createDirectories(writable);
    engine::FileUtils::getInstance()->setWritablePath(writable);
    engine::FileUtils::getInstance()->setSearchPaths({setup.root() + "/assets"});
    // Dropped after the writable path has changed, so that settings held in memory from an earlier
    // run do not carry over.
    engine::UserDefault::destroyInstance();
    CGameConfig::getInstance()->AddString("storagePath", writable.c_str());
    // Running the listener text also sets benchDone back to nil. runOnce does not do that itself,
    // so this has to happen between two runs.
    engine::LuaEngine::getInstance()->executeString(kListener);
}

// One whole run against the version file at `versionPath`; true when it completed. The
// longest main-thread step of the run (update() and every frame) goes to `longestFrame`.
bool runOnce(const std::string& versionPath, double* longestFrame = nullptr) {
    // benchDone must be nil on entry: with the result of an earlier run still in it, the loop
    // below would end without driving a single frame.
    Setup& setup = Setup::get();
    CGameConfig::getInstance()->AddString("update_url", setup.url(versionPath).c_str());
    engine::Director* director = engine::Director::getInstance();
    UpdateEngine* update = UpdateEngine::create(setup.url("/pkg/").c_str());
    // Holds the object across the frames that follow, until the release() after the loop.
    update->retain();
    // Both listeners are in place before update() starts the run, so an early error is seen as
    // well. Without either event the loop below would not end.
    for (const char* name : {"Error", "Complete"}) update->RegLuaListener(name, listenerHandler());
    double longest = 0;
    // The first interval covers update(), and each later one a frame. The end of one interval is
    // the start of the next, so no main-thread time falls between them.
    auto start = std::chrono::steady_clock::now();
    update->update();
    while (runState().empty()) {
        auto end = std::chrono::steady_clock::now();
        longest = std::max(longest, std::chrono::duration<double>(end - start).count());
        start = end;
        director->mainLoop(1.0f / 60);
    }
    // The frame that ended the run also ended the loop before its time was compared, so it is
    // taken into account here.
    longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    update->release();
    // Keeps the larger of the old and new value, so a caller passing the same variable to several
    // runs gets the maximum over all of them.
    if (longestFrame) *longestFrame = std::max(*longestFrame, longest);
    return runState() == "complete";
}

// A version file of 10,000 versions: every one adds the same nine search paths.
bool checkManyVersions() { return runOnce("/many.xml"); }

void BM_CheckOfManyVersions(benchmark::State& state) {
    const std::string writable = Setup::get().root() + "/many/";
    for (auto _ : state) {
        state.PauseTiming();
        freshInstall(writable);
        state.ResumeTiming();
        if (!checkManyVersions()) state.SkipWithError(("the run " + runState()).c_str());
    }
    // freshInstall sets the list back to one path in each iteration, so this is the count after
    // the last run and not a sum.
    state.counters["paths"] = static_cast<double>(engine::FileUtils::getInstance()->getSearchPaths().size());
}

// A lookup that misses every search path, after the check of many versions.
void BM_LookupAfterManyVersions(benchmark::State& state) {
    // One check, made before the clock starts, leaves its search paths in FileUtils; the timed
    // loop does nothing but look up the missing file.
    freshInstall(Setup::get().root() + "/many/");
    if (!checkManyVersions()) state.SkipWithError(("the run " + runState()).c_str());
    engine::FileUtils* files = engine::FileUtils::getInstance();
    for (auto _ : state) benchmark::DoNotOptimize(files->fullPathForFilename("res/not-there.png"));
    state.counters["paths"] = static_cast<double>(files->getSearchPaths().size());
}

// libcurl expects the number of bytes taken and aborts the transfer when it is smaller than what
// it handed over, so a short write to disk surfaces as an error from curl_easy_perform.
size_t writeToFile(char* data, size_t size, size_t count, void* file) {
    return fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

// Download with libcurl into a file, then unpack every entry with minizip in 8 KB steps,
// into the empty directory `dir`; true when both succeeded.
bool curlThenMinizip(const std::string& dir) {
    // `dir` has to end with a slash, because the archive's and the entries' names are appended to
    // it directly.
    Setup& setup = Setup::get();
    const std::string zipPath = dir + "package.zip";
    FILE* out = fopen(zipPath.c_str(), "wb");
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, setup.url("/pkg/package.zip").c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // Closed before the result is checked, so that a failed transfer does not leak the file, and
    // before minizip opens it, so that buffered bytes have reached it.
    fclose(out);
    if (rc != CURLE_OK) return false;

    std::vector<char> buffer(8192);
    unzFile zip = unzOpen64(zipPath.c_str());
    bool ok = zip && unzGoToFirstFile(zip) == UNZ_OK;
    while (ok) {
        char name[256];
        unz_file_info64 info;
        ok = unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK;
        std::string path = dir + name;
        // Makes each parent below `dir` in turn: for res/pack3/file37.bin first res, then
        // res/pack3. The result of mkdir is ignored because earlier entries have usually made the
        // directory already.
        for (size_t slash = path.find('/', dir.size()); ok && slash != std::string::npos;
             slash = path.find('/', slash + 1))
            mkdir(path.substr(0, slash).c_str(), 0777);
        FILE* file = ok ? fopen(path.c_str(), "wb") : nullptr;
        ok = file && unzOpenCurrentFile(zip) == UNZ_OK;
        int n = 0;
        while (ok && (n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
            ok = fwrite(buffer.data(), 1, static_cast<size_t>(n), file) == static_cast<size_t>(n);
        // minizip returns 0 at the end of an entry and a negative value on an error, so the entry
        // counts as unpacked only if reading ended at 0 and each write was complete.
        ok = ok && n == 0;
        if (file) fclose(file);
        unzCloseCurrentFile(zip);
        if (!ok) break;
        int next = unzGoToNextFile(zip);
        // Running out of entries is the normal way out and leaves ok true; any other result but
        // UNZ_OK is a failure.
        if (next == UNZ_END_OF_LIST_OF_FILE) break;
        ok = next == UNZ_OK;
    }
    if (zip) unzClose(zip);
    remove(zipPath.c_str());
    return ok;
}

void BM_CurlThenMinizip(benchmark::State& state) {
    Setup& setup = Setup::get();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string dir = setup.root() + "/baseline/";
    for (auto _ : state) {
        state.PauseTiming();
        removeTree(dir);
        engine::FileUtils::createDirectories(dir);
        state.ResumeTiming();
        if (!curlThenMinizip(dir)) state.SkipWithError("download or unpack failed");
    }
    state.counters["MB"] = static_cast<double>(setup.packageSize()) / 1e6;
}

// The whole run, each iteration paired with curl + minizip doing the same job (their order
// alternating): the time is the run's; "vs_curl_minizip" the run's time over the pair's,
// "longest_frame_ms" the longest the run held the main thread.
void BM_UpdateRun(benchmark::State& state) {
    Setup& setup = Setup::get();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CGameConfig::getInstance()->AddString("cur_sub_release", "400");
    const std::string baseline = setup.root() + "/baseline/";
    double runs = 0, yardsticks = 0, longest = 0;
    bool runFirst = false;
    for (auto _ : state) {
        removeTree(baseline);
        engine::FileUtils::createDirectories(baseline);
        freshInstall(setup.root() + "/writable/");
        // Driven before either clock starts, so main-loop work left over from the preparation is
        // not charged to the run.
        engine::Director::getInstance()->mainLoop(1.0f / 60);
        double run = 0, yardstick = 0;
        for (int half = 0; half < 2; ++half) {
            const auto start = std::chrono::steady_clock::now();
            // With runFirst false, as in the first iteration, half 0 compares true with false and
            // takes the else branch: the update run goes first and curl with minizip second. The
            // flip after the loop swaps them for the next iteration, so neither side keeps the
            // advantage of its place.
            if ((half == 0) == runFirst) {
                if (!curlThenMinizip(baseline)) state.SkipWithError("curl or minizip failed");
                yardstick = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            } else {
                if (!runOnce("/version.xml", &longest)) state.SkipWithError(("the run " + runState()).c_str());
                run = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
        }
        runFirst = !runFirst;
        runs += run;
        yardsticks += yardstick;
        state.SetIterationTime(run);
    }
    state.counters["MB"] = static_cast<double>(setup.packageSize()) / 1e6;
    state.counters["MB_unpacked"] = static_cast<double>(kEntries * kEntryBytes) / 1e6;
    // A ratio of sums, not a mean of ratios: runs of 900 ms in total against 600 ms give 1.5.
    state.counters["vs_curl_minizip"] = yardsticks > 0 ? runs / yardsticks : 0;
    state.counters["longest_frame_ms"] = longest * 1e3;
}

// Downloads the origin's package into `path` with a downloader of these hints; true when
// it arrived whole.
bool downloadPackage(const std::string& path, bool resume) {
    engine::network::DownloaderHints hints;
    hints.resume = resume;
    engine::network::Downloader downloader(hints);
    // The callbacks hold a reference to this local, and the loop below drives frames until one of
    // them sets it.
    int outcome = 0;  // 1 done, -1 failed
    downloader.onFileTaskSuccess = [&](const engine::network::DownloadTask&) { outcome = 1; };
    downloader.onTaskError = [&](const engine::network::DownloadTask&, int, int, const std::string&) { outcome = -1; };
    downloader.createDownloadFileTask(Setup::get().url("/origin/package.zip"), path, "package");
    while (outcome == 0) engine::Director::getInstance()->mainLoop(1.0f / 60);
    return outcome == 1;
}

// The rest of a package cut off halfway: one request, and only the bytes still missing.
void BM_ResumedDownload(benchmark::State& state) {
    Setup& setup = Setup::get();
    const std::string dir = setup.root() + "/resume/";
    const std::string path = dir + "package.zip";
    double requests = 0, sent = 0, needed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        removeTree(dir);
        engine::FileUtils::createDirectories(dir);
        setup.cutAfter = setup.packageSize() / 2;
        // Success is the error here: with the cut at half the package this download has to fail
        // and leave its part in the .tmp file for the timed one to continue.
        if (downloadPackage(path, true)) state.SkipWithError("the cut download completed");
        setup.cutAfter = 0;
        // Measured from the file and not taken as half, since what the client kept may differ from
        // what the server sent.
        const size_t kept = readAll(path + ".tmp").size();
        // Reset after the cut download, so that the counters cover the resumed one alone.
        setup.originRequests = 0;
        setup.originBytes = 0;
        state.ResumeTiming();
        if (!downloadPackage(path, true)) state.SkipWithError("the resumed download failed");
        requests += setup.originRequests;
        sent += static_cast<double>(setup.originBytes);
        needed += static_cast<double>(setup.packageSize() - kept);
    }
    state.counters["requests"] = requests / static_cast<double>(state.iterations());
    // 1.0 means that just the missing bytes were sent; a resume that began again from the start,
    // with half the file already there, would show about 2.0.
    state.counters["sent_per_needed"] = sent / needed;
    state.counters["MB_needed"] = needed / static_cast<double>(state.iterations()) / 1e6;
}

// The same package downloaded whole, for comparison.
void BM_WholeDownload(benchmark::State& state) {
    Setup& setup = Setup::get();
    const std::string dir = setup.root() + "/whole/";
    for (auto _ : state) {
        state.PauseTiming();
        removeTree(dir);
        engine::FileUtils::createDirectories(dir);
        state.ResumeTiming();
        // Uses the same route as the resumed download, so it needs cutAfter at 0, the value
        // BM_ResumedDownload puts back.
        if (!downloadPackage(dir + "package.zip", false)) state.SkipWithError("the download failed");
    }
    state.counters["MB"] = static_cast<double>(setup.packageSize()) / 1e6;
}

// Main-thread time of the check of an up-to-date game whose signed version file comes
// back 304: the frames from the one that handles the response to the one that sends
// "Complete". The wait for the network is not counted.
void BM_NotModifiedCheck(benchmark::State& state) {
    Setup& setup = Setup::get();
    const std::string writable = setup.root() + "/checked/";
    // Done once and not in each iteration: the later checks depend on what the first one stored in
    // this directory, and clearing it would make the server send the full file again.
    freshInstall(writable);
    CGameConfig* config = CGameConfig::getInstance();
    config->AddString("update_pubkey", setup.publicKeyHex().c_str());
    config->AddString("cur_sub_release", "400");
    // Has to follow freshInstall, which destroys the UserDefault instance. The values describe a
    // game at revision 1000 with release 300, the last patch listed, installed.
    engine::UserDefault::getInstance()->setIntegerForKey("app_svn_revision", 1000);
    engine::UserDefault::getInstance()->setIntegerForKey("release_num", kInstalledPatches);
    // This untimed check receives the full version file with its ETag, which the timed ones can
    // then send back.
    if (!runOnce("/installed.xml")) state.SkipWithError(("the first check " + runState()).c_str());
    // Wraps the existing listener, which still sets benchDone, and notes the event with intValue
    // 103. This runs once, since a second time would wrap the wrapper.
    engine::LuaEngine::getInstance()->executeString(
        "local listen = benchListener\n"
        "function benchListener(e) if e.intValue == 103 then benchResponded = true end listen(e) end");
    engine::Director* director = engine::Director::getInstance();
    engine::FileUtils* files = engine::FileUtils::getInstance();
    for (auto _ : state) {
        files->setSearchPaths({setup.root() + "/assets"});
        // Both flags are cleared for each check: an old benchDone would end the loop at once, and
        // an old benchResponded would count the frames spent waiting.
        engine::LuaEngine::getInstance()->executeString("benchDone = nil benchResponded = nil");
        UpdateEngine* update = UpdateEngine::create(setup.url("/pkg/").c_str());
        update->retain();
        for (const char* name : {"Error", "Complete"}) update->RegLuaListener(name, listenerHandler());
        update->update();
        double spent = 0;
        lua_State* L = engine::LuaEngine::getInstance()->getLuaStack()->getLuaState();
        while (runState().empty()) {
            const auto start = std::chrono::steady_clock::now();
            director->mainLoop(1.0f / 60);
            const auto end = std::chrono::steady_clock::now();
            lua_getglobal(L, "benchResponded");
            // The flag is read after the frame, so the frame that sets it counts. Two waiting
            // frames of 0.1 ms, then 0.8 ms with the event and 0.3 ms to the end, give 1.1 ms.
            if (lua_toboolean(L, -1)) spent += std::chrono::duration<double>(end - start).count();
            lua_pop(L, 1);
        }
        update->release();
        // One more frame after the release, outside the measured time, before the next check
        // begins.
        director->mainLoop(1.0f / 60);
        if (runState() != "complete") state.SkipWithError(("the check " + runState()).c_str());
        state.SetIterationTime(spent);
    }
    // The config outlives this benchmark, and the server has no signature for /version.xml or
    // /many.xml, so the key must not stay set for the benchmarks that follow.
    config->AddString("update_pubkey", "");
    state.counters["entries"] = kInstalledPatches;
}

// The package encrypted, with its digest and signature: PackageInstall::decode (digest,
// signature, XXTEA, the plain ZIP written) paired with the same library calls made bare.
// "vs_libraries" is decode's time over theirs; the MB/s of each library step is the
// package's size over that step's time.
void BM_PackageChecks(benchmark::State& state) {
    Setup& setup = Setup::get();
    const std::string dir = setup.root() + "/checks/";
    engine::FileUtils::createDirectories(dir);
    const std::string& plain = setup.package();
    const std::vector<uint8_t> sealed = engine::Xxtea::encodeContent(
        reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), game::xxteaKey(), game::xxteaSign());
    FILE* out = fopen((dir + "temp.ccz").c_str(), "wb");
    fwrite(sealed.data(), 1, sealed.size(), out);
    fclose(out);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    unsigned char sig[crypto_sign_BYTES], digest[crypto_hash_sha256_BYTES];
    // Signature and digest are both taken over the encrypted bytes, the form in which the package
    // is stored in temp.ccz, and not over the plain ZIP.
    crypto_sign_detached(sig, nullptr, sealed.data(), sealed.size(), sk);
    crypto_hash_sha256(digest, sealed.data(), sealed.size());
    char pkHex[sizeof pk * 2 + 1], digestHex[sizeof digest * 2 + 1];
    sodium_bin2hex(pkHex, sizeof pkHex, pk, sizeof pk);
    sodium_bin2hex(digestHex, sizeof digestHex, digest, sizeof digest);
    char sigText[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(sigText, sizeof sigText, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
    CGameConfig::getInstance()->AddString("update_pubkey", pkHex);
    // The signature comes before the digest. Both are plain text, so the compiler would not notice
    // if they were swapped.
    const PackageInstall::Package package = {"package.zip", sigText, digestHex};

    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); };
    double decodes = 0, bare = 0, hashing = 0, verifying = 0, decrypting = 0;
    for (auto _ : state) {
        const std::string target = dir + "xxtea_temp.ccz";
        // The target is removed before each of the two halves, so that both create the file and
        // neither overwrites one.
        remove(target.c_str());
        auto start = Clock::now();
        PackageInstall install(setup.root() + "/writable/patch/");
        if (!install.decode(dir + "temp.ccz", target, package)) state.SkipWithError("decode failed");
        const double decode = seconds(start);
        remove(target.c_str());

        // The bare side is timed as a whole, reading and writing the files included, as decode
        // does the same job from file to file. The three steps are also timed on their own, so
        // their sum is less than this total.
        start = Clock::now();
        const std::string bytes = readAll(dir + "temp.ccz");
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        auto step = Clock::now();
        unsigned char actual[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(actual, data, bytes.size());
        hashing += seconds(step);
        step = Clock::now();
        if (crypto_sign_verify_detached(sig, data, bytes.size(), pk) != 0) state.SkipWithError("verify failed");
        verifying += seconds(step);
        step = Clock::now();
        std::vector<uint8_t> decoded;
        engine::Xxtea::decodeContent(data, bytes.size(), game::xxteaKey(), game::xxteaSign(), decoded);
        decrypting += seconds(step);
        FILE* file = fopen(target.c_str(), "wb");
        fwrite(decoded.data(), 1, decoded.size(), file);
        fclose(file);
        // Taken before the results are compared, so the comparison does not count against the
        // libraries.
        const double libraries = seconds(start);
        if (decoded.size() != plain.size() || memcmp(actual, digest, sizeof digest) != 0)
            state.SkipWithError("the bare calls went wrong");

        decodes += decode;
        bare += libraries;
        state.SetIterationTime(decode);
    }
    CGameConfig::getInstance()->AddString("update_pubkey", "");
    const double mb = static_cast<double>(sealed.size()) / 1e6;
    const double n = static_cast<double>(state.iterations());
    state.counters["MB"] = mb;
    state.counters["vs_libraries"] = decodes / bare;
    // Megabytes handled in all iterations over the seconds this step took in all of them: 18 MB
    // ten times in 0.5 s gives 360.
    state.counters["sha256_MBps"] = mb * n / hashing;
    state.counters["ed25519_MBps"] = mb * n / verifying;
    state.counters["xxtea_MBps"] = mb * n / decrypting;
}

}  // namespace

// Real time is used where the work waits for the server's threads, since the CPU time of the
// bench's thread would leave the waiting out. Manual time goes with the benchmarks that call
// SetIterationTime.
BENCHMARK(BM_ResumedDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_WholeDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_NotModifiedCheck)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_CurlThenMinizip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_UpdateRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PackageChecks)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_CheckOfManyVersions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// No iteration count is fixed here, so the library may call the function several times while it
// looks for one, and each call repeats the installation and the check before its clock starts.
BENCHMARK(BM_LookupAfterManyVersions)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
