// Cost of a whole hot-update run installing one 50 MB package from a local server, beside
// the least the same job takes: libcurl downloading the file and minizip unpacking it; and
// the check of a 200 KB version file of 10,000 versions, with a file lookup after it.
// The server runs on its own threads; the run's frames are driven on the bench's thread.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <minizip/unzip.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/CGameConfig.h"
#include "engine/base/Director.h"
#include "engine/io/FileUtils.h"
#include "engine/io/UserDefault.h"
#include "engine/io/ZipWriter.h"
#include "engine/script/LuaArgs.h"
#include "engine/script/LuaEngine.h"
#include "update/UpdateEngine.h"

extern "C" {
#include <lua.h>
}

namespace {

constexpr size_t kEntries = 50;
constexpr size_t kEntryBytes = 1024 * 1024;  // incompressible, like packed images and sounds
constexpr int kVersions = 10000;             // 20 bytes each: a 200 KB version file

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

void removeTree(const std::string& path) {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "can not remove %s\n", path.c_str());
}

// The package, the server and the directories, made once for all benchmarks.
class Setup {
public:
    static Setup& get() {
        static Setup setup;
        return setup;
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(_port) + path; }
    const std::string& root() const { return _root; }
    size_t packageSize() const { return _package->size(); }

private:
    Setup() {
        char tmpl[] = "/tmp/valdor-update-bench-XXXXXX";
        _root = mkdtemp(tmpl);
        std::mt19937_64 random(42);
        auto zip = engine::ZipWriter::create(_root + "/package.zip");
        std::vector<uint8_t> bytes(kEntryBytes);
        for (size_t i = 0; i < kEntries; ++i) {
            for (size_t j = 0; j + 8 <= bytes.size(); j += 8) {
                uint64_t v = random();
                memcpy(&bytes[j], &v, 8);
            }
            zip->add("res/pack" + std::to_string(i / 10) + "/file" + std::to_string(i) + ".bin", bytes.data(),
                     bytes.size());
        }
        zip->close();
        _package = std::make_shared<std::string>(readAll(_root + "/package.zip"));
        engine::FileUtils::createDirectories(_root + "/assets");
        FILE* rev = fopen((_root + "/assets/revision.ccz").c_str(), "wb");
        fputs("1000", rev);
        fclose(rev);

        std::shared_ptr<std::string> package = _package;
        _server.Get("/pkg/package.zip", [package](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(package->size(), "application/octet-stream",
                                     [package](size_t offset, size_t length, httplib::DataSink& sink) {
                                         size_t n = std::min<size_t>(length, 1 << 20);
                                         return sink.write(package->data() + offset, n);
                                     });
        });
        const std::string version = "<update><version value=\"0\"><patch release=\"2\" sub_release=\"1\" size=\"" +
                                    std::to_string(_package->size()) +
                                    "\" type=\"0\" svn_release=\"1001\" file=\"package.zip\"/></version></update>";
        _server.Get("/version.xml", [version](const httplib::Request&, httplib::Response& res) {
            res.set_content(version, "text/xml");
        });
        std::string many = "<update>";
        for (int i = 0; i < kVersions; ++i) many += "<version value=\"0\"/>";
        many += "</update>";
        _server.Get("/many.xml",
                    [many](const httplib::Request&, httplib::Response& res) { res.set_content(many, "text/xml"); });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
    }
    ~Setup() {
        _server.stop();
        _thread.join();
        removeTree(_root);
    }

    std::string _root;
    std::shared_ptr<std::string> _package;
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

engine::ScriptHandler listenerHandler() {
    lua_State* L = engine::LuaEngine::getInstance()->getLuaStack()->getLuaState();
    lua_getglobal(L, "benchListener");
    engine::ScriptHandler handler = engine::lua::toHandler(L, -1);
    lua_pop(L, 1);
    return handler;
}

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
    engine::UserDefault::destroyInstance();
    CGameConfig::getInstance()->AddString("storagePath", writable.c_str());
    engine::LuaEngine::getInstance()->executeString(kListener);
}

// One whole run against the version file at `versionPath`; true when it completed.
bool runOnce(const std::string& versionPath) {
    Setup& setup = Setup::get();
    CGameConfig::getInstance()->AddString("update_url", setup.url(versionPath).c_str());
    engine::Director* director = engine::Director::getInstance();
    UpdateEngine* update = UpdateEngine::create(setup.url("/pkg/").c_str());
    update->retain();
    for (const char* name : {"Error", "Complete"}) update->RegLuaListener(name, listenerHandler());
    update->update();
    while (runState().empty()) director->mainLoop(1.0f / 60);
    update->release();
    return runState() == "complete";
}

// A version file of 10,000 versions: every one adds the same nine search paths.
bool checkManyVersions() { return runOnce("/many.xml"); }

void BM_UpdateRun(benchmark::State& state) {
    Setup& setup = Setup::get();
    CGameConfig::getInstance()->AddString("cur_sub_release", "400");
    for (auto _ : state) {
        state.PauseTiming();
        freshInstall(setup.root() + "/writable/");
        engine::Director::getInstance()->mainLoop(1.0f / 60);
        state.ResumeTiming();
        if (!runOnce("/version.xml")) state.SkipWithError(("the run " + runState()).c_str());
    }
    state.counters["MB"] = static_cast<double>(setup.packageSize()) / 1e6;
}

void BM_CheckOfManyVersions(benchmark::State& state) {
    const std::string writable = Setup::get().root() + "/many/";
    for (auto _ : state) {
        state.PauseTiming();
        freshInstall(writable);
        state.ResumeTiming();
        if (!checkManyVersions()) state.SkipWithError(("the run " + runState()).c_str());
    }
    state.counters["paths"] = static_cast<double>(engine::FileUtils::getInstance()->getSearchPaths().size());
}

// A lookup that misses every search path, after the check of many versions.
void BM_LookupAfterManyVersions(benchmark::State& state) {
    freshInstall(Setup::get().root() + "/many/");
    if (!checkManyVersions()) state.SkipWithError(("the run " + runState()).c_str());
    engine::FileUtils* files = engine::FileUtils::getInstance();
    for (auto _ : state) benchmark::DoNotOptimize(files->fullPathForFilename("res/not-there.png"));
    state.counters["paths"] = static_cast<double>(files->getSearchPaths().size());
}

size_t writeToFile(char* data, size_t size, size_t count, void* file) {
    return fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

// Download with libcurl into a file, then unpack every entry with minizip in 8 KB steps.
void BM_CurlThenMinizip(benchmark::State& state) {
    Setup& setup = Setup::get();
    const std::string dir = setup.root() + "/baseline/";
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::vector<char> buffer(8192);
    for (auto _ : state) {
        state.PauseTiming();
        removeTree(dir);
        engine::FileUtils::createDirectories(dir);
        state.ResumeTiming();

        const std::string zipPath = dir + "package.zip";
        FILE* out = fopen(zipPath.c_str(), "wb");
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, setup.url("/pkg/package.zip").c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
        CURLcode rc = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        fclose(out);
        if (rc != CURLE_OK) {
            state.SkipWithError("download failed");
            break;
        }

        unzFile zip = unzOpen64(zipPath.c_str());
        bool ok = zip && unzGoToFirstFile(zip) == UNZ_OK;
        while (ok) {
            char name[256];
            unz_file_info64 info;
            ok = unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK;
            std::string path = dir + name;
            for (size_t slash = path.find('/', dir.size()); ok && slash != std::string::npos;
                 slash = path.find('/', slash + 1))
                mkdir(path.substr(0, slash).c_str(), 0777);
            FILE* file = ok ? fopen(path.c_str(), "wb") : nullptr;
            ok = file && unzOpenCurrentFile(zip) == UNZ_OK;
            int n = 0;
            while (ok && (n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
                ok = fwrite(buffer.data(), 1, static_cast<size_t>(n), file) == static_cast<size_t>(n);
            ok = ok && n == 0;
            if (file) fclose(file);
            unzCloseCurrentFile(zip);
            if (!ok) break;
            int next = unzGoToNextFile(zip);
            if (next == UNZ_END_OF_LIST_OF_FILE) break;
            ok = next == UNZ_OK;
        }
        if (zip) unzClose(zip);
        if (!ok) state.SkipWithError("unpack failed");
        remove(zipPath.c_str());
    }
    state.counters["MB"] = static_cast<double>(setup.packageSize()) / 1e6;
}

}  // namespace

BENCHMARK(BM_CurlThenMinizip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_UpdateRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_CheckOfManyVersions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LookupAfterManyVersions)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
