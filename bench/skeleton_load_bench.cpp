// Cost of loading a packaged skeleton synchronously, as a node does for a skeleton that is
// not cached yet (CAnimation::create: the file read and unpacked, the page image decoded
// and registered, the atlas and the skeleton data built, the node made and posed), beside
// RapidJSON's DOM parse of the package's JSON alone. The package is a generated skeleton
// of about 3 MB packed as the game packs it, with stored entries (and, for comparison,
// deflated ones). A second benchmark times the load's phases one by one on the same
// package. Single thread; the package is written to a temporary folder.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "AgainstParse.h"
#include "LargeSkeleton.h"
#include "SkeletonCache.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/io/FileUtils.h"
#include "engine/io/ZipWriter.h"
#include "skeleton/Atlas.h"
#include "skeleton/CAnimation.h"
#include "skeleton/SkeletonJson.h"
#include "skeleton/SkeletonJsonReader.h"
#include "skeleton/UnpackageSke.h"

namespace {

// About 3 MB of JSON, within the unpacker's 3 MiB text buffer.
constexpr size_t kJsonBytes = 3000000;

struct Package {
    std::string name;  // under ske/ in the bench's asset folder
    std::string json;
};

class Assets {
public:
    Assets() {
        char dir[] = "/tmp/valdor-load-bench-XXXXXX";
        if (mkdtemp(dir)) root_ = dir;
    }
    ~Assets() {
        if (!root_.empty()) engine::FileUtils::removeDirectory(root_);
    }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

Assets& assets() {
    static Assets a;
    return a;
}

const skelgen::SkeletonExport& large() {
    static const skelgen::SkeletonExport e = skelgen::largeSkeleton(kJsonBytes);
    return e;
}

// The export packed as atlas, json and page entries; empty name when it can not be written.
Package pack(const char* name, engine::ZipWriter::Method method) {
    const skelgen::SkeletonExport& e = large();
    const std::string dir = assets().root() + "/ske";
    engine::FileUtils::createDirectories(dir);
    std::unique_ptr<engine::ZipWriter> zip = engine::ZipWriter::create(dir + "/" + name);
    bool ok = zip && zip->add("atlas", e.atlas, method) && zip->add("json", e.json, method);
    for (const auto& page : e.pages) ok = ok && zip->add(page.first, page.second.data(), page.second.size(), method);
    ok = ok && zip->close();
    return ok ? Package{name, e.json} : Package{};
}

const Package& stored() {
    static const Package p = pack("large.ske", engine::ZipWriter::Method::Stored);
    return p;
}

const Package& deflated() {
    static const Package p = pack("large-deflated.ske", engine::ZipWriter::Method::Deflated);
    return p;
}

// The load against the parse; tearing the node and its cache entry down again is left out
// of the clock.
void loadOverParse(benchmark::State& state, const Package& package) {
    if (package.name.empty()) {
        state.SkipWithError("the package could not be written");
        return;
    }
    runAgainstParse(state, package.json, "load", true, [&](BenchClock::time_point& end) {
        CAnimation* node = CAnimation::create(package.name, "anim0", true);
        end = BenchClock::now();
        if (!node) {
            state.SkipWithError("the skeleton did not load");
            return false;
        }
        engine::AutoreleasePool::getInstance()->clear();  // the node goes, and its cache entry with it
        if (SkeletonCache::getInstance()->findSkeData(package.name)) {
            state.SkipWithError("the cache kept the skeleton");
            return false;
        }
        return true;
    });
    state.counters["json_bytes"] = static_cast<double>(package.json.size());
}

long minorFaults() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Where a load's time goes: each phase timed on its own, in one loop with the whole load
// and the yardstick. file_read: the package read whole; unpack: the unpacker's work, its
// file read included; parse_in_place: RapidJSON's DOM parse of the unpacked JSON where it
// lies (a copy of it, made off the clock); reader: the reader's in-place read of that
// JSON, its parse included, so that reader less parse_in_place is the reading of the
// document; load: CAnimation::create as above, with the minor page faults it takes.
void loadPhases(benchmark::State& state, const Package& package) {
    if (package.name.empty()) {
        state.SkipWithError("the package could not be written");
        return;
    }
    const std::string key = "ske/" + package.name;
    UnpackageSke unpacker;
    std::vector<char> copy;
    double fileRead = 0, unpack = 0, parse = 0, reader = 0, load = 0, yardstick = 0;
    long faults = 0;
    auto seconds = [](BenchClock::time_point from, BenchClock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    for (auto _ : state) {
        const auto t0 = BenchClock::now();
        {
            rapidjson::Document doc;
            doc.Parse(package.json.c_str());
            benchmark::DoNotOptimize(doc.IsObject());
        }
        const auto t1 = BenchClock::now();
        {
            engine::ByteBuffer bytes = engine::FileUtils::getInstance()->getBytesFromFile(key);
            benchmark::DoNotOptimize(bytes.data());
        }
        const auto t2 = BenchClock::now();
        AsyncStruct request(key, std::function<void(const std::string&)>(), engine::ScriptHandler());
        const bool opened = unpacker.unpackageSke(request) == 1 && request.info.jsonText();
        const auto t3 = BenchClock::now();
        if (!opened) {
            state.SkipWithError("the package did not unpack");
            return;
        }
        const char* text = request.info.jsonText();
        copy.assign(text, text + strlen(text) + 1);
        const auto t4 = BenchClock::now();
        {
            rapidjson::Document doc;
            doc.ParseInsitu(copy.data());
            benchmark::DoNotOptimize(doc.IsObject());
        }
        const auto t5 = BenchClock::now();
        auto atlas = skeleton::Atlas::create(request.info.atlasText.data(), request.info.atlasText.size(), "", nullptr);
        skeleton::SkeletonJson json(*atlas);
        const auto t6 = BenchClock::now();
        auto data = SkeletonJsonReader::readInPlace(json, request.info.jsonText());
        const auto t7 = BenchClock::now();
        if (!data) {
            state.SkipWithError("the skeleton did not read");
            return;
        }
        data.reset();
        const long faultsBefore = minorFaults();
        const auto t8 = BenchClock::now();
        CAnimation* node = CAnimation::create(package.name, "anim0", true);
        const auto t9 = BenchClock::now();
        faults += minorFaults() - faultsBefore;
        if (!node) {
            state.SkipWithError("the skeleton did not load");
            return;
        }
        engine::AutoreleasePool::getInstance()->clear();
        yardstick += seconds(t0, t1);
        fileRead += seconds(t1, t2);
        unpack += seconds(t2, t3);
        parse += seconds(t4, t5);
        reader += seconds(t6, t7);
        load += seconds(t8, t9);
    }
    const double ms = 1e3 / static_cast<double>(state.iterations());
    state.counters["parse_ms"] = yardstick * ms;
    state.counters["file_read_ms"] = fileRead * ms;
    state.counters["unpack_ms"] = unpack * ms;
    state.counters["parse_in_place_ms"] = parse * ms;
    state.counters["reader_ms"] = reader * ms;
    state.counters["load_ms"] = load * ms;
    state.counters["load_over_parse"] = load / yardstick;
    state.counters["load_minor_faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
}

void BM_LoadOverParse_Stored3MB(benchmark::State& state) { loadOverParse(state, stored()); }
void BM_LoadPhases_Stored3MB(benchmark::State& state) { loadPhases(state, stored()); }
void BM_LoadOverParse_Deflated3MB(benchmark::State& state) { loadOverParse(state, deflated()); }

BENCHMARK(BM_LoadOverParse_Stored3MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOverParse_Deflated3MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPhases_Stored3MB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // As in the reader benchmark: freed memory stays in the process for both measurements
    // alike, so that the timings measure the work and not the system's page faults.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    if (assets().root().empty()) {
        fprintf(stderr, "skeleton load benchmarks left out: no temporary folder\n");
        return 0;
    }
    engine::FileUtils::getInstance()->setSearchPaths({assets().root()});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
