// Kernels of known cost, timed by the real measure(): each call spins until the
// time-stamp counter has advanced by a set number of ticks per element times the count it
// was handed, so the fastest call's ticks are known before the run, and the result line's
// figures can be held to them (tests/knownwork.py judges the line). Built once per element
// count and compiler role, for Linux and for Windows, as the programs are
// (tests/knownwork.cmake).
//
//   korvel-knownwork steady T        every call costs T ticks per element
//   korvel-knownwork varied T S F    every call S * T ticks per element, but call F
//                                    (counted from 1) only T
//
// Prints measure()'s result line, then "tsc HZ PHZ": the counter's ticks per second
// against the standard library's steady clock (CLOCK_MONOTONIC on Linux, which the
// harness does not read), measured here, apart from the harness, and the performance
// counter's ticks per second, whose one tick is how finely the ns figure can resolve.
#include <x86intrin.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "measure/harness.h"
#include "measure/os.h"

namespace {

double ticks_per_element = 0;
double slow_factor = 1;
int fast_call = 0;
int calls = 0;

void spin(int64_t ticks)
{
    const uint64_t start = __rdtsc();
    while (static_cast<int64_t>(__rdtsc() - start) < ticks) {
    }
}

int64_t cost(int32_t vn, double factor)
{
    return static_cast<int64_t>(std::ceil(ticks_per_element * factor * vn));
}

// The checksum is the count it was handed: a harness that hands the kernel another
// count than it divides by shows here, not only in the figures.
int64_t steady(int32_t vn)
{
    spin(cost(vn, 1));
    return vn;
}

// Slow calls and a single fast one, neither first nor last, so that the minimum is only
// found by looking at every call. The checksum tells which call came last.
int64_t varied(int32_t vn)
{
    ++calls;
    spin(cost(vn, calls == fast_call ? 1 : slow_factor));
    return int64_t{vn} * 1000 + calls;
}

double monotonic()
{
    const auto t = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(t).count();
}

// A clock reading with the counter read on both sides of it, so that a preemption
// between the two clocks shows as a wide bracket and the reading is taken again.
void paired(double* seconds, double* ticks)
{
    for (;;) {
        const uint64_t a = __rdtsc();
        const double s = monotonic();
        const uint64_t b = __rdtsc();
        if (b - a < 100000) {
            *seconds = s;
            *ticks = static_cast<double>(a) / 2 + static_cast<double>(b) / 2;
            return;
        }
    }
}

double tsc_rate()
{
    double s0, t0, s1, t1;
    paired(&s0, &t0);
    while (monotonic() - s0 < 0.2) {
    }
    paired(&s1, &t1);
    return (t1 - t0) / (s1 - s0);
}

} // namespace

int main(int argc, char** argv)
{
    const bool is_steady = argc == 3 && std::strcmp(argv[1], "steady") == 0;
    const bool is_varied = argc == 5 && std::strcmp(argv[1], "varied") == 0;
    if (!is_steady && !is_varied) {
        std::fprintf(stderr, "usage: %s steady T | varied T S F\n", argv[0]);
        return 2;
    }
    ticks_per_element = std::atof(argv[2]);
    if (is_varied) {
        slow_factor = std::atof(argv[3]);
        fast_call = std::atoi(argv[4]);
    }
    if (is_steady)
        measure(steady, "steady               : default   :");
    else
        measure(varied, "varied               : default   :");
    std::printf("tsc %.0f %.0f\n", tsc_rate(), static_cast<double>(perf_frequency()));
    return 0;
}
