// One instruction each. GNU compilers get inline assembly, because both of them rewrite
// the intrinsics: __blsfill_u64(v) ^ v becomes TZMSK, v & -v becomes BLSI wherever BMI
// is enabled, __builtin_ctzll becomes REP BSF (TZCNT on a BMI processor), and a popcount
// of ~v & (v - 1) becomes a count of trailing zeros. An asm statement is opaque: the
// instruction written is the instruction executed, in every configuration.
// None of this needs BMI, LZCNT, POPCNT or TBM enabled for the file, so the plain
// methods compiled beside these stay free of them.
#pragma once

#include <cstdint>

#include "measure/platform.h"

#if !KORVEL_GNU_ASM
#include <immintrin.h>
#include <intrin.h>
#endif

#if KORVEL_GNU_ASM

// The source operand: GCC folds the word's load into the instruction where it can.
// Clang satisfies "rm" by always taking memory, and for a value already in a register
// that means a store to the stack and the load back, per word, inside the timed loop;
// so Clang gets "r".
#if KORVEL_COMPILER_CLANG
#define KORVEL_SRC "r"
#else
#define KORVEL_SRC "rm"
#endif

// BSF: index of the lowest set bit. For 0 the destination is left as it was, which
// here means undefined.
inline uint64_t insn_bsf(uint64_t v)
{
    uint64_t r;
    __asm__("bsfq %1, %0" : "=r"(r) : KORVEL_SRC(v) : "cc");
    return r;
}

// BSF, with its zero indication: `zero` is set when v is 0 and `r` is then undefined.
inline uint64_t insn_bsf_z(uint64_t v, bool& zero)
{
    uint64_t r;
    __asm__("bsfq %2, %0" : "=r"(r), "=@ccz"(zero) : KORVEL_SRC(v));
    return r;
}

inline uint64_t insn_popcnt(uint64_t v)
{
    uint64_t r;
    __asm__("popcntq %1, %0" : "=r"(r) : KORVEL_SRC(v) : "cc");
    return r;
}

inline uint64_t insn_lzcnt(uint64_t v)
{
    uint64_t r;
    __asm__("lzcntq %1, %0" : "=r"(r) : KORVEL_SRC(v) : "cc");
    return r;
}

inline uint64_t insn_tzcnt(uint64_t v)
{
    uint64_t r;
    __asm__("tzcntq %1, %0" : "=r"(r) : KORVEL_SRC(v) : "cc");
    return r;
}

inline uint64_t insn_blsi(uint64_t v)
{
    uint64_t r;
    __asm__("blsiq %1, %0" : "=r"(r) : KORVEL_SRC(v) : "cc");
    return r;
}

inline uint64_t insn_blsmsk(uint64_t v)
{
    uint64_t r;
    __asm__("blsmskq %1, %0" : "=r"(r) : KORVEL_SRC(v) : "cc");
    return r;
}

// TBM: v | (v - 1), the word with every bit below its lowest set bit set.
inline uint64_t insn_blsfill(uint64_t v)
{
    uint64_t r;
    __asm__("blsfillq %1, %0" : "=r"(r) : KORVEL_SRC(v) : "cc");
    return r;
}

#else

inline uint64_t insn_bsf(uint64_t v)
{
    unsigned long r;
    _BitScanForward64(&r, v);
    return r;
}

inline uint64_t insn_bsf_z(uint64_t v, bool& zero)
{
    unsigned long r;
    zero = _BitScanForward64(&r, v) == 0;
    return r;
}

inline uint64_t insn_popcnt(uint64_t v) { return __popcnt64(v); }
inline uint64_t insn_lzcnt(uint64_t v) { return _lzcnt_u64(v); }
inline uint64_t insn_tzcnt(uint64_t v) { return _tzcnt_u64(v); }
inline uint64_t insn_blsi(uint64_t v) { return _blsi_u64(v); }
inline uint64_t insn_blsmsk(uint64_t v) { return _blsmsk_u64(v); }
inline uint64_t insn_blsfill(uint64_t v) { return __blsfill_u64(v); }

#endif
