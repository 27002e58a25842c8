// Compiler barriers that cost no instruction. They keep the optimiser from folding
// repeated passes over the same data into one, or from proving what a pass computes.
// The branches for compilers without GNU inline assembly (the Microsoft ones) are
// compiled by no build here: kept small, and untested.
#pragma once

#include "measure/platform.h"

// After this the compiler no longer knows where `p` points, so every read through it is
// a real load: a pass over the test words cannot be computed once and multiplied.
template <typename T>
inline void hide(T*& p)
{
#if KORVEL_GNU_ASM
    __asm__ volatile("" : "+r"(p));
#else
    T* volatile q = p; // one store and one load per call, not per element
    p = q;
#endif
}

// Everything written through `p` so far is treated as read here, so a pass that stores
// cannot be merged with, or forwarded into, the pass that reads afterwards.
inline void publish(const void* p)
{
#if KORVEL_GNU_ASM
    __asm__ volatile("" : : "r"(p) : "memory");
#else
    _ReadWriteBarrier();
    (void)p;
#endif
}

// The value of `v` becomes unknown to the compiler, so an idiom it would otherwise
// rewrite (a shift-count loop into LZCNT, a popcount of a mask into TZCNT, a loop bound
// into what an earlier loop proved about it) stays as written. Not std::launder, which
// is about object lifetimes. Without GNU asm it does nothing: that branch is compiled by
// no build here, and no equivalent that costs nothing per word is known to us.
template <typename T>
inline T conceal(T v)
{
#if KORVEL_GNU_ASM
    __asm__("" : "+r"(v));
#endif
    return v;
}
