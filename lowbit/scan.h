// The per-word methods: position of the lowest set bit of v. For a single-bit word 2^i
// each returns i (scan_lzcnt: 63 - i). The zero word's result is noted beside each; the
// kernels never meet it, the self-test prints it.
// They are inline so that the kernels expand them: the timing is that of the method,
// not of a call.
// KORVEL_TARGET_<method>: the method's KORVEL_TARGET (base/platform.h), the instruction
// sets it needs allowed, on the method and on every kernel function that inlines it.
// Every method has one, so that a kernel of a method without one does not compile.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/opaque.h"
#include "lowbit/insn.h"
#include "lowbit/patterns.h"

#define KORVEL_TARGET_scan_lin
// Zero word: 64.
KORVEL_TARGET_scan_lin inline int32_t scan_lin(uint64_t v)
{
    if (v == 0)
        return 64;
    uint64_t t = (v ^ (v - 1)) >> 1;
    int32_t n = 0;
    while (t != 0) {
        // Hidden from the optimiser: it would otherwise see the shift-count idiom and
        // replace the loop by a count of leading zeros.
        t = conceal(t >> 1);
        ++n;
    }
    return n;
}

#define KORVEL_TARGET_scan_debruijn
// Zero word: 0 (0 * M = 0, and entry 0 is 0).
KORVEL_TARGET_scan_debruijn inline int32_t scan_debruijn(uint64_t v)
{
    return debruijn_index[((v & (0 - v)) * debruijn_multiplier) >> 58];
}

#define KORVEL_TARGET_scan_bsf
// Zero word: BSF defines no index and leaves its register as it was, which holds the
// word itself: 0 from this wrapper, though the processor promises nothing.
KORVEL_TARGET_scan_bsf inline int32_t scan_bsf(uint64_t v)
{
    return static_cast<int32_t>(insn_bsf(v));
}

#define KORVEL_TARGET_scan_bsf0
// BSF with its zero test (the flag BSF sets, no separate compare). Zero word: 64.
KORVEL_TARGET_scan_bsf0 inline int32_t scan_bsf0(uint64_t v)
{
    bool zero;
    const uint64_t index = insn_bsf_z(v, zero);
    return zero ? 64 : static_cast<int32_t>(index);
}

// The exponent of the isolated bit, converted to single precision as an unsigned number
// (2^63 becomes +2^63). Zero word: -127.
inline int32_t float_exponent(uint64_t b)
{
    const float f = static_cast<float>(b);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return static_cast<int32_t>(bits >> 23) - 127;
}

#define KORVEL_TARGET_scan_float
KORVEL_TARGET_scan_float inline int32_t scan_float(uint64_t v)
{
    return float_exponent(v & (0 - v));
}

#define KORVEL_TARGET_scan_double
// Zero word: -1023.
KORVEL_TARGET_scan_double inline int32_t scan_double(uint64_t v)
{
    const double d = static_cast<double>(v & (0 - v));
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return static_cast<int32_t>((bits >> 52) & 0x7FF) - 1023;
}

#define KORVEL_TARGET_scan_popcnt KORVEL_TARGET("popcnt")
// The bits below the lowest set bit, counted. Zero word: 64.
KORVEL_TARGET_scan_popcnt inline int32_t scan_popcnt(uint64_t v)
{
    return static_cast<int32_t>(insn_popcnt(~v & (v - 1)));
}

#define KORVEL_TARGET_scan_lzcnt KORVEL_TARGET("lzcnt")
// Zeros above the highest set bit: 63 - i for 2^i. Zero word: 64.
KORVEL_TARGET_scan_lzcnt inline int32_t scan_lzcnt(uint64_t v)
{
    return static_cast<int32_t>(insn_lzcnt(v));
}

#define KORVEL_TARGET_scan_tzcnt KORVEL_TARGET("bmi")
// Zero word: 64.
KORVEL_TARGET_scan_tzcnt inline int32_t scan_tzcnt(uint64_t v)
{
    return static_cast<int32_t>(insn_tzcnt(v));
}

#define KORVEL_TARGET_scan_debruijn_bmi KORVEL_TARGET("bmi")
// Zero word: 0.
KORVEL_TARGET_scan_debruijn_bmi inline int32_t scan_debruijn_bmi(uint64_t v)
{
    return debruijn_index[(insn_blsi(v) * debruijn_multiplier) >> 58];
}

#define KORVEL_TARGET_scan_float_bmi KORVEL_TARGET("bmi")
// Zero word: -127.
KORVEL_TARGET_scan_float_bmi inline int32_t scan_float_bmi(uint64_t v)
{
    return float_exponent(insn_blsi(v));
}

#define KORVEL_TARGET_scan_popcnt_bmi KORVEL_TARGET("bmi,popcnt")
// BLSMSK keeps the lowest set bit and everything below it. Zero word: 63 (all ones).
KORVEL_TARGET_scan_popcnt_bmi inline int32_t scan_popcnt_bmi(uint64_t v)
{
    return static_cast<int32_t>(insn_popcnt(insn_blsmsk(v))) - 1;
}

#define KORVEL_TARGET_scan_popcnt_tbm KORVEL_TARGET("tbm,popcnt")
// BLSFILL XOR v leaves exactly the bits below the lowest set bit. Zero word: 64.
KORVEL_TARGET_scan_popcnt_tbm inline int32_t scan_popcnt_tbm(uint64_t v)
{
    return static_cast<int32_t>(insn_popcnt(insn_blsfill(v) ^ v));
}

