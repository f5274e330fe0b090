// Cost of the skeleton JSON reader beside RapidJSON's parse of the same text alone, on
// the project's IK export (lizard), on the editor's largest example (raptor, when it is
// beside the project) and on a generated skeleton of about 3 MB (many bones, meshes, FFD
// and long animations). Single thread.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "ExampleSkeletons.h"
#include "skeleton/Atlas.h"
#include "skeleton/SkeletonJson.h"
#include "skeleton/SkeletonJsonReader.h"

namespace {

struct Input {
    std::string json;
    std::string atlas;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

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

// A deterministic skeleton shaped like a large exported character set.
class Generator {
public:
    Input build(size_t targetBytes) {
        const int bones = 120, slots = 100, meshSlots = 40, meshVertices = 60;
        Input input;
        std::string& j = input.json;
        j.reserve(targetBytes + targetBytes / 8);
        j += R"({"skeleton":{"hash":"generatedhash0123456789","spine":"2.1.27","width":512.5,"height":730.25},)";
        j += "\n\"bones\":[{\"name\":\"root\"}";
        for (int b = 1; b < bones; ++b) {
            j += ",\n{\"name\":\"bone" + std::to_string(b) + "\",\"parent\":\"" +
                 (b < 4 ? std::string("root") : "bone" + std::to_string(b / 2)) + "\",\"length\":" + num(20) +
                 ",\"x\":" + num(50) + ",\"y\":" + num(50) + ",\"rotation\":" + num(180) + "}";
        }
        j += "],\n\"ik\":[";
        for (int i = 0; i < 6; ++i) {
            if (i) j += ",";
            j += "{\"name\":\"ik" + std::to_string(i) + "\",\"bones\":[\"bone" + std::to_string(10 + 2 * i) +
                 "\",\"bone" + std::to_string(20 + 4 * i) + "\"],\"target\":\"bone" + std::to_string(100 + i) +
                 "\",\"bendPositive\":false}";
        }
        j += "],\n\"slots\":[";
        for (int s = 0; s < slots; ++s) {
            if (s) j += ",\n";
            j += "{\"name\":\"slot" + std::to_string(s) + "\",\"bone\":\"bone" + std::to_string(1 + s % (bones - 1)) +
                 "\",\"attachment\":\"att" + std::to_string(s) + "\"" + (s % 7 == 0 ? ",\"color\":\"ffeeddcc\"" : "") +
                 (s % 11 == 0 ? ",\"blend\":\"additive\"" : "") + "}";
        }
        input.atlas = "\ngenerated.png\nsize: 2048,2048\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";
        j += "],\n\"skins\":{";
        for (int skin = 0; skin < 3; ++skin) {
            if (skin) j += ",";
            j += "\"" + std::string(skin == 0 ? "default" : "skin" + std::to_string(skin)) + "\":{";
            for (int s = 0; s < slots; ++s) {
                const std::string name = "att" + std::to_string(s);
                const std::string path = (skin == 0 ? "" : "skin" + std::to_string(skin) + "/") + name;
                if (s) j += ",\n";
                j += "\"slot" + std::to_string(s) + "\":{\"" + name + "\":{";
                if (s < meshSlots) {
                    j += std::string("\"type\":\"") + (s % 2 ? "skinnedmesh" : "mesh") + "\",\"path\":\"" + path +
                         "\",\"uvs\":[";
                    for (int v = 0; v < meshVertices * 2; ++v) j += (v ? "," : "") + unit();
                    j += "],\"triangles\":[";
                    for (int t = 0; t < (meshVertices - 2) * 3; ++t) j += (t ? "," : "") + std::to_string(t % meshVertices);
                    j += "],\"vertices\":[";
                    for (int v = 0; v < meshVertices; ++v) {
                        if (s % 2) {
                            j += std::string(v ? "," : "") + "2," + std::to_string(1 + v % 50) + "," + num(40) + "," +
                                 num(40) + ",0.5," + std::to_string(2 + v % 50) + "," + num(40) + "," + num(40) + ",0.5";
                        } else {
                            j += std::string(v ? "," : "") + num(60) + "," + num(60);
                        }
                    }
                    j += "],\"hull\":" + std::to_string(meshVertices / 2) + ",\"width\":" + num(200) +
                         ",\"height\":" + num(200);
                } else {
                    j += "\"path\":\"" + path + "\",\"x\":" + num(30) + ",\"y\":" + num(30) + ",\"rotation\":" +
                         num(90) + ",\"width\":" + std::to_string(20 + s) + ",\"height\":" + std::to_string(30 + s);
                }
                j += "}}";
                input.atlas += path + "\n  rotate: " + (s % 3 ? "false" : "true") + "\n  xy: " +
                               std::to_string(s * 17 % 2000) + ", " + std::to_string(skin * 600 + s * 5) +
                               "\n  size: 40, 60\n  orig: 44, 64\n  offset: 2, 2\n  index: -1\n";
            }
            j += "}";
        }
        j += "},\n\"events\":{";
        for (int e = 0; e < 10; ++e)
            j += std::string(e ? "," : "") + "\"event" + std::to_string(e) + "\":{\"int\":" + std::to_string(e) +
                 ",\"float\":" + num(5) + ",\"string\":\"sound" + std::to_string(e) + ".mp3\"}";
        j += "},\n\"animations\":{";
        for (int a = 0; j.size() < targetBytes; ++a) {
            if (a) j += ",\n";
            animation(j, a, bones, slots, meshSlots, meshVertices);
        }
        j += "}}";
        return input;
    }

private:
    void animation(std::string& j, int a, int bones, int slots, int meshSlots, int meshVertices) {
        const int frames = 12;
        j += "\"anim" + std::to_string(a) + "\":{\"bones\":{";
        for (int b = 1; b < bones; b += 2) {
            if (b > 1) j += ",\n";
            j += "\"bone" + std::to_string(b) + "\":{";
            const char* kinds[] = {"rotate", "translate", "scale"};
            for (int k = 0; k < 3; ++k) {
                j += std::string(k ? "," : "") + "\"" + kinds[k] + "\":[";
                for (int f = 0; f < frames; ++f) {
                    j += std::string(f ? "," : "") + "{\"time\":" + time(f);
                    if (k == 0) j += ",\"angle\":" + num(180);
                    else j += ",\"x\":" + num(k == 1 ? 30 : 2) + ",\"y\":" + num(k == 1 ? 30 : 2);
                    if (f % 3 == 1) j += ",\"curve\":[0.25,0,0.75,1]";
                    else if (f % 5 == 4) j += ",\"curve\":\"stepped\"";
                    j += "}";
                }
                j += "]";
            }
            j += "}";
        }
        j += "},\n\"slots\":{";
        for (int s = 0; s < slots; s += 5) {
            j += std::string(s ? "," : "") + "\"slot" + std::to_string(s) + "\":{\"color\":[{\"time\":0,\"color\":\"ffffffff\"},{\"time\":" +
                 time(frames - 1) + ",\"color\":\"ff000080\",\"curve\":[0.1,0.2,0.3,0.4]}],\"attachment\":[{\"time\":0,\"name\":\"att" +
                 std::to_string(s) + "\"},{\"time\":0.5,\"name\":null}]}";
        }
        j += "},\n\"ik\":{\"ik0\":[{\"time\":0,\"mix\":0.5},{\"time\":1,\"bendPositive\":false}]},\n\"ffd\":{\"default\":{";
        for (int s = 0; s < meshSlots; s += 4) {
            j += std::string(s ? "," : "") + "\"slot" + std::to_string(s) + "\":{\"att" + std::to_string(s) + "\":[";
            for (int f = 0; f < 4; ++f) {
                j += std::string(f ? "," : "") + "{\"time\":" + time(f * 3) + ",\"offset\":4,\"vertices\":[";
                for (int v = 0; v < meshVertices; ++v) j += (v ? "," : "") + num(5);
                j += "]" + std::string(f == 1 ? ",\"curve\":[0.25,0,0.75,1]" : "") + "}";
            }
            j += "]}";
        }
        j += "}},\n\"drawOrder\":[{\"time\":0.2,\"offsets\":[{\"slot\":\"slot3\",\"offset\":4},{\"slot\":\"slot50\",\"offset\":-20}]},{\"time\":0.9}],"
             "\n\"events\":[{\"time\":0,\"name\":\"event1\"},{\"time\":0.5,\"name\":\"event2\",\"int\":3,\"string\":\"hit.mp3\"}]}";
    }

    std::string time(int frame) {
        char buffer[32];
        snprintf(buffer, sizeof buffer, "%.4f", frame / 12.0);
        return buffer;
    }
    // Editor-like numbers: mostly two decimals, some integers.
    std::string num(double range) {
        double v = (next() * 2 - 1) * range;
        char buffer[32];
        if (seed_ % 9 == 0) snprintf(buffer, sizeof buffer, "%d", static_cast<int>(v));
        else snprintf(buffer, sizeof buffer, "%.2f", v);
        return buffer;
    }
    std::string unit() {
        char buffer[32];
        snprintf(buffer, sizeof buffer, "%.5f", next());
        return buffer;
    }
    double next() {
        seed_ = seed_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed_ >> 11) / static_cast<double>(1ULL << 53);
    }
    unsigned long long seed_ = 12345;
};

const Input& generated() {
    static const Input input = Generator().build(3 * 1024 * 1024);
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


// Both, interleaved in one loop, so that drifts of a shared machine fall on both alike;
// reports each one's mean and the ratio of the read to the parse.
void readerOverParse(benchmark::State& state, const Input& input) {
    auto atlas = skeleton::Atlas::create(input.atlas.data(), input.atlas.size(), "", nullptr);
    if (!atlas) {
        state.SkipWithError("atlas did not load");
        return;
    }
    skeleton::SkeletonJson json(*atlas);
    using Clock = std::chrono::steady_clock;
    double parseSeconds = 0, readSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            rapidjson::Document doc;
            doc.Parse(input.json.c_str());
            benchmark::DoNotOptimize(doc.IsObject());
        }
        auto t1 = Clock::now();
        auto data = SkeletonJsonReader::spSkeletonJson_readSkeletonData_(json, input.json.c_str());
        auto t2 = Clock::now();
        if (!data) {
            state.SkipWithError("skeleton did not load");
            return;
        }
        data.reset();
        parseSeconds += std::chrono::duration<double>(t1 - t0).count();
        readSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["parse_us"] = parseSeconds / n * 1e6;
    state.counters["read_us"] = readSeconds / n * 1e6;
    state.counters["read_over_parse"] = readSeconds / parseSeconds;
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
