// BTS and BT in their memory form: the operand is the array's first word and the bit
// offset, in a register, addresses bit i of the whole bit string (bit i mod 64 of word
// i / 64). Every configuration, unoptimised builds included, must execute exactly these
// instructions, so GNU compilers get inline assembly rather than shifts and masks.
// The intrinsics branch is what cl.exe compiles; its _bittestandset64 and _bittest64 are
// the memory forms. The test suite builds it with Clang in Microsoft mode.
#pragma once

#include <cstdint>

#include "base/platform.h"

#if !KORVEL_GNU_ASM
#include <intrin.h>
#endif

// The address sanitizer does not look into inline assembly or intrinsics, so a sanitized
// build (the unit tests) also reads the word the instruction addresses in plain C++, and
// a bit beyond the array is reported. Written out in each function rather than called:
// an unoptimised deliverable would keep even an empty call in its loops.
inline void bts_mem(uint64_t* base, int64_t i)
{
#if KORVEL_ASAN
    (void)*static_cast<volatile uint64_t*>(base + (i >> 6));
#endif
#if KORVEL_GNU_ASM
    // The "memory" clobber: the instruction may write any word of the array, not just *base.
    __asm__ volatile("btsq %1, %0" : "+m"(*base) : "r"(i) : "cc", "memory");
#else
    _bittestandset64(reinterpret_cast<__int64*>(base), i);
#endif
}

inline int bt_mem(const uint64_t* base, int64_t i)
{
#if KORVEL_ASAN
    (void)*static_cast<const volatile uint64_t*>(base + (i >> 6));
#endif
#if KORVEL_GNU_ASM
    int bit;
    __asm__ volatile("btq %2, %1" : "=@ccc"(bit) : "m"(*base), "r"(i) : "memory");
    return bit;
#else
    return _bittest64(reinterpret_cast<const __int64*>(base), i);
#endif
}
