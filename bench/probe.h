// What the core can issue: independent additions, eight chains side by side, timed in TSC
// ticks. A dependent chain (chain.h) runs one link a cycle whoever else uses the core's
// other units, so it sees only the clock; these additions fill every integer unit the
// core has, so their rate also falls when something else takes a share of the core: a
// task on the same logical processor (half the time), or a sibling thread on the same
// physical core that the hypervisor gives to another machine, which no counter inside
// this one shows.
#pragma once

#include <cstdint>

#include "measure/cpu.h"
#include "base/platform.h"

#if !KORVEL_GNU_ASM
#error "the probe is GNU inline assembly: build it with GCC or Clang"
#endif

// Each trip runs `probe_groups` groups of eight additions, one to each of eight
// registers: eight chains, each link independent of the other seven chains' links, so
// that a core with fewer than eight integer units is bound by its units, not by latency.
#define KORVEL_PROBE_GROUPS 100
#define KORVEL_PROBE_STR2(x) #x
#define KORVEL_PROBE_STR(x) KORVEL_PROBE_STR2(x)

constexpr int64_t probe_groups = KORVEL_PROBE_GROUPS;
constexpr int64_t probe_adds = probe_groups * 8;   // additions per trip

// TSC ticks for `trips` trips. Every operand is read and written ("+r") so that each gets
// a register of its own (see chain.h); the loop starts a 64-byte line.
inline uint64_t probe_ticks(int64_t trips)
{
    uint64_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, step = 1;
    const uint64_t t0 = rdtsc();
    __asm__ volatile(".p2align 6\n"
                     "1:\n\t"
                     ".rept " KORVEL_PROBE_STR(KORVEL_PROBE_GROUPS) "\n\t"
                     "addq %9, %0\n\taddq %9, %1\n\taddq %9, %2\n\taddq %9, %3\n\t"
                     "addq %9, %4\n\taddq %9, %5\n\taddq %9, %6\n\taddq %9, %7\n\t"
                     ".endr\n\t"
                     "decq %8\n\t"
                     "jnz 1b"
                     : "+r"(a), "+r"(b), "+r"(c), "+r"(d), "+r"(e), "+r"(f), "+r"(g), "+r"(h),
                       "+r"(trips), "+r"(step)
                     :
                     : "cc");
    return rdtsc() - t0;
}
