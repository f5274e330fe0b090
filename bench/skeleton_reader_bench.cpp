// Cost of the skeleton JSON reader beside RapidJSON's parse of the same text alone, on
// the project's IK export (lizard), on the editor's largest example (raptor, when it is
// beside the project) and on a generated skeleton of about 3 MB (many bones, meshes, FFD
// and long animations). Single thread.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "ReadFile.h"
#include "AgainstParse.h"
#include "ExampleSkeletons.h"
#include "LargeSkeleton.h"
#include "skeleton/Atlas.h"
#include "skeleton/SkeletonJson.h"
#include "skeleton/SkeletonJsonReader.h"

namespace {

struct Input {
    std::string json;
    std::string atlas;
};

// The editor's raptor; null when the shared fixtures are absent.
const Input* editorRaptor() {
    static const Input input = [] {
        const std::string base = std::string(VALDOR_FIXTURES_DIR) + "/skeletons/raptor/raptor";
        return Input{readFile(base + ".json"), readFile(base + ".atlas")};
    }();
    return input.json.empty() ? nullptr : &input;
}

const Input& ownLizard() {
    static const Input input = [] {
        skelgen::SkeletonExport e = skelgen::lizard();
        return Input{e.json, e.atlas};
    }();
    return input;
}

const Input& generated() {
    static const Input input = [] {
        skelgen::SkeletonExport e = skelgen::largeSkeleton(3 * 1024 * 1024);
        return Input{e.json, e.atlas};
    }();
    return input;
}

void parseOnly(benchmark::State& state, const Input& input) {
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(input.json.c_str());
        benchmark::DoNotOptimize(doc.IsObject());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.json.size()));
}

void readSkeleton(benchmark::State& state, const Input& input) {
    auto atlas = skeleton::Atlas::create(input.atlas.data(), input.atlas.size(), "", nullptr);
    if (!atlas) {
        state.SkipWithError("atlas did not load");
        return;
    }
    skeleton::SkeletonJson json(*atlas);
    // Results are freed in batches with the clock stopped: freeing is the owner's cost,
    // not the read's, and stopping the clock for every read would weigh on small inputs.
    constexpr size_t kBatch = 8;
    std::vector<std::unique_ptr<skeleton::SkeletonData>> results;
    results.reserve(kBatch);
    for (auto _ : state) {
        results.push_back(SkeletonJsonReader::spSkeletonJson_readSkeletonData_(json, input.json.c_str()));
        if (!results.back()) {
            state.SkipWithError("skeleton did not load");
            return;
        }
        if (results.size() == kBatch) {
            state.PauseTiming();
            results.clear();
            state.ResumeTiming();
        }
    }
    results.clear();  // the clock has stopped with the loop
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.json.size()));
}


// The reader against the parse; freeing what it read is left out of the clock.
void readerOverParse(benchmark::State& state, const Input& input) {
    auto atlas = skeleton::Atlas::create(input.atlas.data(), input.atlas.size(), "", nullptr);
    if (!atlas) {
        state.SkipWithError("atlas did not load");
        return;
    }
    skeleton::SkeletonJson json(*atlas);
    runAgainstParse(state, input.json, "read", false, [&](BenchClock::time_point& end) {
        auto data = SkeletonJsonReader::spSkeletonJson_readSkeletonData_(json, input.json.c_str());
        end = BenchClock::now();
        if (!data) {
            state.SkipWithError("skeleton did not load");
            return false;
        }
        return true;
    });
}

void BM_ParseOnly_Lizard(benchmark::State& state) { parseOnly(state, ownLizard()); }
void BM_Reader_Lizard(benchmark::State& state) { readSkeleton(state, ownLizard()); }
void BM_ParseOnly_Generated3MB(benchmark::State& state) {
    state.counters["bytes"] = static_cast<double>(generated().json.size());
    parseOnly(state, generated());
}
void BM_Reader_Generated3MB(benchmark::State& state) { readSkeleton(state, generated()); }

void BM_ReaderOverParse_Lizard(benchmark::State& state) { readerOverParse(state, ownLizard()); }
void BM_ReaderOverParse_Generated3MB(benchmark::State& state) { readerOverParse(state, generated()); }

BENCHMARK(BM_ParseOnly_Lizard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reader_Lizard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseOnly_Generated3MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reader_Generated3MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderOverParse_Lizard)->Unit(benchmark::kMicrosecond);

// The editor's raptor, when it is there.
void registerEditorRaptor() {
    const Input* raptor = editorRaptor();
    if (!raptor) {
        fprintf(stderr, "raptor benchmarks left out: %s/skeletons/raptor is absent\n", VALDOR_FIXTURES_DIR);
        return;
    }
    benchmark::RegisterBenchmark("BM_ParseOnly_Raptor", [raptor](benchmark::State& s) { parseOnly(s, *raptor); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Reader_Raptor", [raptor](benchmark::State& s) { readSkeleton(s, *raptor); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ReaderOverParse_Raptor",
                                 [raptor](benchmark::State& s) { readerOverParse(s, *raptor); })
        ->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_ReaderOverParse_Generated3MB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Keep freed memory in the process for both measurements alike: otherwise glibc gives
    // the document's pool back to the system after every parse and the timings measure
    // page faults instead of parsing.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    registerEditorRaptor();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
