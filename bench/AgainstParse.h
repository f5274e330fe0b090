// The skeleton benchmarks' yardstick: RapidJSON's DOM parse of the same JSON, timed in one
// loop with the work it is held against, so that drifts of a shared machine fall on both
// alike. Header only; single thread.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <rapidjson/document.h>

using BenchClock = std::chrono::steady_clock;

// Each iteration parses `json`, then calls work(end): the work stores the time its measured
// part ended in `end` (what it tears down after that is left out of the clock) and returns
// false, having called state.SkipWithError, when it failed. Reports the means as
// "parse_<unit>" and "<name>_<unit>" ("ms", else microseconds) and "<name>_over_parse".
template <class Work>
void runAgainstParse(benchmark::State& state, const std::string& json, const std::string& name, bool millis,
                     Work work) {
    double parseSeconds = 0, workSeconds = 0;
    for (auto _ : state) {
        const auto t0 = BenchClock::now();
        {
            rapidjson::Document doc;
            doc.Parse(json.c_str());
            benchmark::DoNotOptimize(doc.IsObject());
        }
        const auto t1 = BenchClock::now();
        BenchClock::time_point t2;
        if (!work(t2)) return;
        parseSeconds += std::chrono::duration<double>(t1 - t0).count();
        workSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double mean = (millis ? 1e3 : 1e6) / static_cast<double>(state.iterations());
    const std::string unit = millis ? "_ms" : "_us";
    state.counters["parse" + unit] = parseSeconds * mean;
    state.counters[name + unit] = workSeconds * mean;
    state.counters[name + "_over_parse"] = workSeconds / parseSeconds;
}
