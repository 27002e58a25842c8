// Processor instructions issued inline: CPUID, RDTSC, RDTSCP. They are forced
// inline in every build, the unoptimised one included, so that between the harness's two
// counter readings nothing runs but the kernel call.
#pragma once

#include <cstdint>

#include "base/platform.h"

#if !KORVEL_GNU_ASM
#include <intrin.h>
#endif

#if KORVEL_GNU_ASM

// Our own asm rather than <cpuid.h>: Clang's __cpuid_count is an asm statement that is not
// volatile, so where nobody reads its outputs (the harness's serialising CPUID) Clang
// deletes the instruction. A volatile asm is never deleted and keeps its place among the
// other volatile asm statements; "memory" keeps loads and stores from moving across it.
KORVEL_ALWAYS_INLINE void cpuid(uint32_t out[4], uint32_t leaf, uint32_t subleaf)
{
    uint32_t a, b, c, d;
    __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf), "c"(subleaf)
                     : "memory");
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

// Plain RDTSC: nothing is serialised before the start reading. Volatile with "memory", so
// that it is neither deleted, merged with another reading, nor moved across the call.
KORVEL_ALWAYS_INLINE uint64_t rdtsc()
{
    uint32_t lo, hi;
    __asm__ volatile("rdtsc" : "=a"(lo), "=d"(hi) : : "memory");
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

// RDTSCP waits until every earlier instruction has completed before it reads the counter;
// ECX receives IA32_TSC_AUX.
KORVEL_ALWAYS_INLINE uint64_t rdtscp(uint32_t* aux)
{
    uint32_t lo, hi, c;
    __asm__ volatile("rdtscp" : "=a"(lo), "=d"(hi), "=c"(c) : : "memory");
    *aux = c;
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

#else

// The Microsoft intrinsics. cl.exe treats __cpuidex as an instruction with effects of
// its own; Clang's is an asm statement that is not volatile, which Clang deletes where
// nobody reads its outputs (the harness's serialising CPUID) and may hoist out of a loop
// where its inputs do not change. So the leaf is read from a volatile, and the results
// go out through volatiles: the instruction runs where it is written, every time.
KORVEL_ALWAYS_INLINE void cpuid(uint32_t out[4], uint32_t leaf, uint32_t subleaf)
{
    volatile int l = static_cast<int>(leaf);
    int r[4];
    __cpuidex(r, l, static_cast<int>(subleaf));
    volatile int kept[4] = {r[0], r[1], r[2], r[3]};
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<uint32_t>(kept[k]);
}

KORVEL_ALWAYS_INLINE uint64_t rdtsc()
{
    return __rdtsc();
}

KORVEL_ALWAYS_INLINE uint64_t rdtscp(uint32_t* aux)
{
    unsigned int a = 0;
    const uint64_t t = __rdtscp(&a);
    *aux = a;
    return t;
}

#endif
