// The harness of a twin (bench/CMakeLists.txt): measure/harness.cpp's measure() with a
// known slowdown inside each timed call. After the kernel returns, and before the
// RDTSCP that ends the call, it spins on the counter until the call has taken
// KORVEL_TWIN_SHARE per cent more ticks than the kernel itself did. Every figure of the
// twin is then that share above what the same kernel objects took in the same call:
// a difference of known size under the program's own conditions, for the verdicts of
// korvel-compare to be held to (bench/verdicts). It is linked with the program's own
// kernel objects in place of measure/harness.cpp, which stays as it is.
#include "measure/harness.h"

#include <cstdio>

#include "base/config.h"
#include "measure/cpu.h"
#include "measure/os.h"

#ifndef KORVEL_TWIN_SHARE
#error "KORVEL_TWIN_SHARE (the slowdown, per cent of each call's ticks) must be defined"
#endif

static const int repetitions = 100;

// As measure/harness.cpp prints it: the twin's lines are read by the same tools.
int result_line(char* out, size_t cap, const char* label, int64_t tdmin, int64_t dmin,
                int64_t freq, int64_t res, int32_t count)
{
    const double n = static_cast<double>(count);
    return std::snprintf(out, cap, "%s %4.2f Clocks %f ns %f\n", label,
                         static_cast<double>(tdmin) / n,
                         static_cast<double>(dmin) / n / static_cast<double>(freq) * 1e9,
                         static_cast<double>(res));
}

void measure(KernelFn kernel, const char* label)
{
    volatile int32_t vn = element_count;
    int64_t res = 0;
    int64_t dmin = INT64_MAX;
    int64_t tdmin = INT64_MAX;
    int64_t freq = 0;
    uint32_t aux = 0;
    uint32_t serial[4];

    for (int r = 0; r < repetitions; ++r) {
        const int64_t start = perf_counter();
        const int64_t ta = static_cast<int64_t>(rdtsc());
        res = kernel(vn);
        // The kernel's own ticks, then the spin: whole ticks, rounded up, so that the
        // share is never short of what was asked.
        const int64_t tk = static_cast<int64_t>(rdtsc()) - ta;
        const int64_t until = tk + (tk * KORVEL_TWIN_SHARE + 99) / 100;
        while (static_cast<int64_t>(rdtsc()) - ta < until) {
        }
        const int64_t te = static_cast<int64_t>(rdtscp(&aux));
        cpuid(serial, 0, 0);
        const int64_t end = perf_counter();
        freq = perf_frequency();

        const int64_t d = end - start;
        if (d < dmin)
            dmin = d;
        const int64_t td = te - ta;
        if (td < tdmin)
            tdmin = td;
    }
    (void)aux;
    (void)serial;

    char line[256];
    result_line(line, sizeof line, label, tdmin, dmin, freq, res, element_count);
    std::fputs(line, stdout);
}
