// In a build with AVX code generation any function may use AVX encodings, main and the
// constructors of globals included. This file alone is compiled without AVX, and its
// check runs before every other constructor: on a processor or system without AVX the
// program stops with a message instead of dying of an illegal instruction.
// It uses nothing from the rest of korvel, whose code may itself be AVX-encoded.
// The intrinsics branch is what cl.exe compiles; the test suite builds it with Clang in
// Microsoft mode.
#include <cstdio>
#include <cstdlib>

#include "base/config.h"
#include "base/platform.h"
#include "measure/avxguard.h"

#if KORVEL_GNU_ASM
#include <cpuid.h>
#else
#include <intrin.h>
#endif

bool avx_state_usable(uint32_t leaf1ecx, uint64_t xcr0)
{
    const bool avx = (leaf1ecx >> 28) & 1;
    const bool osxsave = (leaf1ecx >> 27) & 1;
    // XCR0 bits 1 and 2: the system saves the XMM and the YMM registers.
    return avx && osxsave && (xcr0 & 6) == 6;
}

// XGETBV is in the XSAVE set, which Clang's _xgetbv needs allowed.
KORVEL_TARGET("xsave") static bool avx_usable()
{
    unsigned int r[4] = {0, 0, 0, 0};
#if KORVEL_GNU_ASM
    if (__get_cpuid_max(0, nullptr) < 1)
        return false;
    __cpuid_count(1, 0, r[0], r[1], r[2], r[3]);
#else
    int q[4];
    __cpuidex(q, 1, 0);
    for (int k = 0; k < 4; ++k)
        r[k] = static_cast<unsigned int>(q[k]);
#endif
    // XGETBV is only defined where OSXSAVE says the system uses it.
    if (((r[2] >> 27) & 1) == 0)
        return false;
#if KORVEL_GNU_ASM
    unsigned int lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    const uint64_t xcr0 = (static_cast<uint64_t>(hi) << 32) | lo;
#else
    const uint64_t xcr0 = _xgetbv(0);
#endif
    return avx_state_usable(r[2], xcr0);
}

static void avx_guard()
{
    if (!avx_build || avx_usable())
        return;
    std::fputs("korvel: this program was built with AVX code generation, but this processor "
               "or system does not support AVX; use a build without AVX\n",
               stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

#if KORVEL_GNU_ASM
__attribute__((constructor(101))) static void run_avx_guard()
{
    avx_guard();
}
#else
#pragma warning(disable : 4073)
#pragma init_seg(lib)
static const int avx_guard_done = (avx_guard(), 0);
#endif
