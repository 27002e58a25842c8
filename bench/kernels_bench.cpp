// korvel's kernels timed by Google Benchmark: the same compiled functions that the
// release program runs (linked from its objects), with Google Benchmark's own loop and
// clock, so that korvel's harness can be checked against an independent one.
//
//   kernel/<name>/<vn>   one call of the kernel per iteration
//   floor/<name>/<vn>    the kernel's per-word method summed into four accumulators: how
//                        fast the method alone goes once the kernel's single sum no
//                        longer chains the words
//
// Counters: ticks (TSC ticks per element) and the checksum; each repetition is one call,
// and the "_min" rows hold the fastest of the 100.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/chain.h"
#include "bench/timing.h"
#include "driver/runlist.h"
#include "lowbit/dynsets.h"
#include "lowbit/kernels.h"
#include "lowbit/passes.h"
#include "lowbit/patterns.h"
#include "lowbit/scan.h"
#include "measure/cpu.h"
#include "measure/features.h"
#include "measure/harness.h"
#include "measure/os.h"
#include "registry/macros.h"

namespace {

// Four sums, each taking every fourth word: the adds no longer form one chain, and no
// word's instruction waits for another's result through its destination register
// (lowbit/insn.h ties each result to its own source; the suite checks the code).
template <int32_t (*method)(uint64_t)>
int64_t floor4(int32_t vn)
{
    int32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    const int32_t n = vn / 64;
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t* w = values;
        hide(w);
        for (int32_t j = 0; j < 64; j += 4) {
            s0 += method(w[j]);
            s1 += method(w[j + 1]);
            s2 += method(w[j + 2]);
            s3 += method(w[j + 3]);
        }
    }
    return static_cast<int64_t>(s0) + s1 + s2 + s3;
}

int64_t floor_boost(int32_t vn)
{
    int32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    const int32_t n = vn / 64;
    for (int32_t i = 0; i < n; ++i) {
        const boost::dynamic_bitset<uint32_t>* s = dynsets;
        hide(s);
        for (int32_t j = 0; j < 64; j += 4) {
            s0 += static_cast<int32_t>(s[j].find_first());
            s1 += static_cast<int32_t>(s[j + 1].find_first());
            s2 += static_cast<int32_t>(s[j + 2].find_first());
            s3 += static_cast<int32_t>(s[j + 3].find_first());
        }
    }
    return static_cast<int64_t>(s0) + s1 + s2 + s3;
}

// The floor of each lowest-set-bit kernel, from the registry: its method summed four
// ways, and runboost's written out above; the bit-array kernels have none.
struct floor_entry {
    KernelFn kernel;
    KernelFn floor;
};

#define LOOP_KERNEL(name, method, family, revisions, r1, when, build, ...)                    \
    {KORVEL_KERNEL_##build(name), floor4<method>},
#define KERNEL(...)
const floor_entry floors[] = {
#include "registry/kernels.def"
    {runboost, floor_boost},
};
#undef KERNEL
#undef LOOP_KERNEL

KernelFn floor_of(KernelFn kernel)
{
    for (const floor_entry& e : floors)
        if (e.kernel == kernel)
            return e.floor;
    return nullptr;
}

// TSC ticks per core cycle: the chain of dependent single-cycle additions of
// bench/chain.h, timed as korvel-cycles times it: 50 million links in one go, once per
// repetition, and the fastest of 20 repetitions, as the kernels' fastest call is taken.
// The mean over a repetition's iterations carries every dip of the core's clock with it:
// on a shared machine it came out some 3 % above korvel-cycles' minimum.
void ticks_per_cycle(benchmark::State& st)
{
    const int64_t trips = 500000;
    uint64_t ticks = 0;
    for (auto _ : st)
        ticks += add_chain_ticks(trips);
    st.counters["ticks"] = static_cast<double>(ticks) /
                           (static_cast<double>(st.iterations()) * trips * chain_links);
}


} // namespace

int main(int argc, char** argv)
{
    const features f = read_features();
    if (!f.POPCNT || !f.RDTSCP) {
        std::fprintf(stderr, "korvel-bench: this processor lacks POPCNT or RDTSCP\n");
        return 1;
    }
    pin_first_processor();
    fill_patterns(false);
    char why[256];
    if (!secure_stack((1u << 24) / 8 + 256 * 1024, why, sizeof why)) {
        std::fprintf(stderr, "korvel-bench: %s\n", why);
        return 1;
    }
    benchmark::RegisterBenchmark("tsc/ticks_per_cycle", ticks_per_cycle)
        ->Iterations(1)
        ->Repetitions(20)
        ->ComputeStatistics("min", minimum)
        ->ReportAggregatesOnly(true);
    // Exactly the kernels the program runs here, in its order, from its own run list.
    const run_entry* runs[64];
    const size_t n = select_runs(runs, 64, run_flags{f.ABM, f.BMI, f.TBM}, this_build());
    for (size_t k = 0; k < n; ++k) {
        const std::string label = runs[k]->label.text;
        const std::string name = label.substr(0, label.find_first_of(" :"));
        add_kernel("kernel/" + name, runs[k]->kernel);
        if (KernelFn fl = floor_of(runs[k]->kernel))
            add_kernel("floor/" + name, fl);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
