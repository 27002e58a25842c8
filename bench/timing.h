// How korvel-bench times a kernel and registers it: one call per repetition, TSC ticks
// per element of the count the benchmark hands the call, the fastest of 100. In a header
// of its own so that the suite can time kernels of known cost through this very code.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "measure/cpu.h"
#include "measure/harness.h"

inline void time_kernel(benchmark::State& st, KernelFn kernel)
{
    const int32_t vn = static_cast<int32_t>(st.range(0));
    int64_t res = 0;
    const uint64_t t0 = rdtsc();
    for (auto _ : st) {
        res = kernel(vn);
        benchmark::DoNotOptimize(res);
    }
    const uint64_t t1 = rdtsc();
    const double elements = static_cast<double>(st.iterations()) * vn;
    st.counters["ticks"] = static_cast<double>(t1 - t0) / elements;
    st.counters["checksum"] = static_cast<double>(res);
}

inline double minimum(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

// The kernel at both element counts korvel is built with.
inline void add_kernel(const std::string& name, KernelFn fn)
{
    benchmark::RegisterBenchmark(name.c_str(), time_kernel, fn)
        ->Arg(1 << 24)
        ->Arg(1 << 20)
        ->UseRealTime()
        // One call per repetition and the fastest of 100, as korvel takes it: the two
        // minimums compare; a mean over many calls would carry every interruption of a
        // shared machine with it.
        ->Iterations(1)
        ->Repetitions(100)
        ->ComputeStatistics("min", minimum)
        ->ReportAggregatesOnly(true);
}
