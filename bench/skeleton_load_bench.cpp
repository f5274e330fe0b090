// Cost of loading a packaged skeleton synchronously, as a node does for a skeleton that is
// not cached yet (CAnimation::create: the file read and unpacked, the page image decoded
// and registered, the atlas and the skeleton data built, the node made and posed), beside
// RapidJSON's DOM parse of the package's JSON alone. The package is a generated skeleton
// of about 3 MB packed as the game packs it, with stored entries (and, for comparison,
// deflated ones). Single thread; the package is written to a temporary folder.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "AgainstParse.h"
#include "LargeSkeleton.h"
#include "SkeletonCache.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/io/FileUtils.h"
#include "engine/io/ZipWriter.h"
#include "skeleton/CAnimation.h"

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

void BM_LoadOverParse_Stored3MB(benchmark::State& state) { loadOverParse(state, stored()); }
void BM_LoadOverParse_Deflated3MB(benchmark::State& state) { loadOverParse(state, deflated()); }

BENCHMARK(BM_LoadOverParse_Stored3MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOverParse_Deflated3MB)->Unit(benchmark::kMillisecond);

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
