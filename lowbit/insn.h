// One instruction each. GNU compilers get inline assembly, because both of them rewrite
// the intrinsics: __blsfill_u64(v) ^ v becomes TZMSK, v & -v becomes BLSI wherever BMI
// is enabled, __builtin_ctzll becomes REP BSF (TZCNT on a BMI processor), and a popcount
// of ~v & (v - 1) becomes a count of trailing zeros. An asm statement is opaque: the
// instruction written is the instruction executed, in every configuration.
// None of this needs BMI, LZCNT, POPCNT or TBM enabled for the file, so the plain
// methods compiled beside these stay free of them.
// The intrinsics branch is what cl.exe compiles (it has no inline assembly on x64); the
// test suite builds it with Clang in Microsoft mode. Clang treats the intrinsics as plain
// operations there, and may rewrite or vectorise them: only cl.exe emits each as written.
#pragma once

#include <cstdint>

#include "base/platform.h"

#if !KORVEL_GNU_ASM
#include <immintrin.h>
#include <intrin.h>
#endif

#if KORVEL_GNU_ASM

// BSF, LZCNT, TZCNT and POPCNT write their result over their source register ("+r"):
// BSF leaves its destination as it was for a zero source, and LZCNT, TZCNT and POPCNT
// wait for their destination's old value on several Intel generations. With a free
// output register the compiler may give every word the same one (GCC does, and folds the
// load: `bsf (%rax),%r8`), and then each word waits for the previous word's result. Tied
// to the source, the instruction waits only for its own word, whichever compiler
// allocates the registers and whichever processor runs it.

// BSF: index of the lowest set bit. For 0 the register keeps the source, 0.
inline uint64_t insn_bsf(uint64_t v)
{
    __asm__("bsfq %0, %0" : "+r"(v) : : "cc");
    return v;
}

// BSF, with its zero indication: `zero` is set when v is 0 and the index is then 0.
inline uint64_t insn_bsf_z(uint64_t v, bool& zero)
{
    __asm__("bsfq %0, %0" : "+r"(v), "=@ccz"(zero));
    return v;
}

inline uint64_t insn_popcnt(uint64_t v)
{
    __asm__("popcntq %0, %0" : "+r"(v) : : "cc");
    return v;
}

inline uint64_t insn_lzcnt(uint64_t v)
{
    __asm__("lzcntq %0, %0" : "+r"(v) : : "cc");
    return v;
}

inline uint64_t insn_tzcnt(uint64_t v)
{
    __asm__("tzcntq %0, %0" : "+r"(v) : : "cc");
    return v;
}

// BLSI, BLSMSK and BLSFILL write their destination without reading it, so their output
// register is free. Their source: GCC folds the word's load into the instruction where it
// can; Clang satisfies "rm" by always taking memory, and for a value already in a
// register that means a store to the stack and the load back, per word, inside the timed
// loop; so Clang gets "r".
#if KORVEL_COMPILER_CLANG
#define KORVEL_SRC "r"
#else
#define KORVEL_SRC "rm"
#endif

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

// The index starts as the word's low half, which is 0 for a zero word: Clang leaves the
// index untouched for a zero mask, and BSF itself leaves its destination as it was on the
// processors we know, so a zero word gives 0, as in the GNU branch.
inline uint64_t insn_bsf(uint64_t v)
{
    unsigned long r = static_cast<unsigned long>(v);
    _BitScanForward64(&r, v);
    return r;
}

inline uint64_t insn_bsf_z(uint64_t v, bool& zero)
{
    unsigned long r = static_cast<unsigned long>(v);
    zero = _BitScanForward64(&r, v) == 0;
    return r;
}

KORVEL_TARGET("popcnt") inline uint64_t insn_popcnt(uint64_t v) { return __popcnt64(v); }
KORVEL_TARGET("lzcnt") inline uint64_t insn_lzcnt(uint64_t v) { return _lzcnt_u64(v); }
KORVEL_TARGET("bmi") inline uint64_t insn_tzcnt(uint64_t v) { return _tzcnt_u64(v); }
KORVEL_TARGET("bmi") inline uint64_t insn_blsi(uint64_t v) { return _blsi_u64(v); }
KORVEL_TARGET("bmi") inline uint64_t insn_blsmsk(uint64_t v) { return _blsmsk_u64(v); }
KORVEL_TARGET("tbm") inline uint64_t insn_blsfill(uint64_t v) { return __blsfill_u64(v); }

#endif
