// Chains of dependent instructions whose latency the processor documents, timed in TSC
// ticks: what turns ticks into core cycles. korvel-bench and korvel-cycles both time
// these very loops.
//
// Each trip round a chain's loop runs `chain_links` links of the chain, each taking the
// previous link's result; the loop's own count (DEC, JNZ) runs beside the chain, not in
// it, so a trip costs `chain_links` times one link's latency.
#pragma once

#include <cstdint>

#include "measure/cpu.h"
#include "base/platform.h"

#if !KORVEL_GNU_ASM
#error "the chains are GNU inline assembly: build them with GCC or Clang"
#endif

#define KORVEL_CHAIN_LINKS 100
#define KORVEL_CHAIN_STR2(x) #x
#define KORVEL_CHAIN_STR(x) KORVEL_CHAIN_STR2(x)

constexpr int64_t chain_links = KORVEL_CHAIN_LINKS;

// The chain's loop: `link` is one instruction, with %0 the chain's register and %2 a
// second register. All three operands are read and written ("+r"), so the compiler gives
// each a register of its own: with `step` a plain input it may share x's register when
// the two hold the same value, and ADD x,x or IMUL x,x is still a chain, but XOR x,x (or
// SUB) is a zeroing idiom that breaks it. The loop starts a 64-byte line, so that where
// the compiler placed the code around it does not move the fetch boundaries inside it.
#define KORVEL_CHAIN_LOOP(link)                                                               \
    ".p2align 6\n"                                                                            \
    "1:\n\t"                                                                                  \
    ".rept " KORVEL_CHAIN_STR(KORVEL_CHAIN_LINKS) "\n\t" link "\n\t"                          \
    ".endr\n\t"                                                                               \
    "decq %1\n\t"                                                                             \
    "jnz 1b"

// TSC ticks for `trips` trips round a chain of dependent 64-bit register additions: one
// core cycle per link on every x86-64 core. A register operand, not an immediate: recent
// Intel cores (Golden Cove on) carry out an addition of a small immediate in the renamer,
// at no latency, and a chain of those would run several links per cycle.
inline uint64_t add_chain_ticks(int64_t trips)
{
    uint64_t x = 0, step = 1;
    const uint64_t t0 = rdtsc();
    __asm__ volatile(KORVEL_CHAIN_LOOP("addq %2, %0") : "+r"(x), "+r"(trips), "+r"(step) : : "cc");
    return rdtsc() - t0;
}

// The same with 64-bit multiplications (IMUL r64, r64): three core cycles per link on
// AMD's Zen cores and Intel's cores since Sandy Bridge. Its latency does not depend on
// the values multiplied.
inline uint64_t imul_chain_ticks(int64_t trips)
{
    uint64_t x = 1, factor = 1;
    const uint64_t t0 = rdtsc();
    __asm__ volatile(KORVEL_CHAIN_LOOP("imulq %2, %0") : "+r"(x), "+r"(trips), "+r"(factor)
                     : : "cc");
    return rdtsc() - t0;
}
