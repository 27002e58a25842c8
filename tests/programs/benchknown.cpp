// korvel-bench's timing (bench/timing.h) held to known work: kernels that spin on the
// time-stamp counter, registered and timed exactly as korvel-bench registers and times
// korvel's kernels, at each element count it runs them with. Judged by benchknown.py.
//
//   korvel-benchknown T [Google Benchmark options]
//
// Every call costs T ticks whatever count it is handed, so its ticks per element are T
// over that count: a figure divided by another count than the benchmark's own is off by
// their ratio. known/steady: every call alike; known/varied: every call three times T
// but the 37th of each count's 100, so that only the fastest call gives T.
#include <x86intrin.h>

#include <cstdint>
#include <cstdlib>

#include "bench/timing.h"

namespace {

int64_t call_ticks = 0;
int32_t last_count = 0;
int calls = 0;

void spin(int64_t ticks)
{
    const uint64_t start = __rdtsc();
    while (static_cast<int64_t>(__rdtsc() - start) < ticks) {
    }
}

// The checksum is the count it was handed.
int64_t steady(int32_t vn)
{
    spin(call_ticks);
    return vn;
}

int64_t varied(int32_t vn)
{
    if (vn != last_count) {
        last_count = vn;
        calls = 0;
    }
    ++calls;
    spin(calls == 37 ? call_ticks : 3 * call_ticks);
    return vn;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    call_ticks = std::atoll(argv[1]);
    add_kernel("known/steady", steady);
    add_kernel("known/varied", varied);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
