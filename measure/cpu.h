// Processor instructions issued inline: CPUID, RDTSC, RDTSCP, XGETBV. They stay inline
// (no call around them) so that the timed interval holds nothing but the kernel call.
#pragma once

#include <cstdint>

#include "measure/platform.h"

#if KORVEL_GNU_ASM
#include <cpuid.h>
#include <x86intrin.h>
#else
#include <intrin.h>
#endif

// The four registers EAX, EBX, ECX, EDX of one CPUID query, in that order.
inline void cpuid(uint32_t out[4], uint32_t leaf, uint32_t subleaf)
{
#if KORVEL_GNU_ASM
    __cpuid_count(leaf, subleaf, out[0], out[1], out[2], out[3]);
#else
    int r[4];
    __cpuidex(r, static_cast<int>(leaf), static_cast<int>(subleaf));
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<uint32_t>(r[k]);
#endif
}

// Plain RDTSC: nothing is serialised before the start reading.
inline uint64_t rdtsc()
{
    return __rdtsc();
}

// RDTSCP waits until every earlier instruction has completed before it reads the counter.
inline uint64_t rdtscp(uint32_t* aux)
{
    unsigned int a = 0;
    uint64_t t = __rdtscp(&a);
    *aux = a;
    return t;
}

// The register state the operating system saves on a context switch (XCR0). Only valid
// when CPUID reports OSXSAVE.
inline uint64_t xgetbv0()
{
#if KORVEL_GNU_ASM
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
#else
    return _xgetbv(0);
#endif
}
