// Compiler barriers that cost no instruction. They keep the optimiser from folding
// repeated passes over the same data into one, or from proving what a pass computes.
// The intrinsics branch is what cl.exe compiles; the test suite builds it with Clang in
// Microsoft mode.
#pragma once

#include "base/platform.h"

#if !KORVEL_GNU_ASM
#include <intrin.h>
#endif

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
// is about object lifetimes.
// Without GNU asm it does nothing: cl.exe has no inline assembly on x64, and any other
// barrier (a volatile round trip, a call) costs instructions per word or per bit inside
// the timed loops. So in that branch nothing keeps the optimiser from turning runlin's
// shift loop into a count, from testing runstdsetandget's index once per loop instead of
// per set and per read, or from merging two of runboostsetandget's sets into one mask.
// cl.exe's code for them has not been seen here; Clang, compiling this branch in the test
// build, does all of it, and that build is not checked for it.
template <typename T>
inline T conceal(T v)
{
#if KORVEL_GNU_ASM
    __asm__("" : "+r"(v));
#endif
    return v;
}
