// The one place that turns compiler and operating-system macros into korvel's own
// settings. Every setting is 0 or 1 and is tested with #if; every build compiles with
// -Werror=undef, so that a misspelt name is an error rather than a silent false. No other
// file chooses code by _WIN32, __GNUC__ or _MSC_VER; driver/report.cpp reads the
// compilers' version macros (_MSC_VER among them) for the report it prints.
#pragma once

#if defined(_WIN32)
#define KORVEL_OS_WINDOWS 1
#define KORVEL_OS_LINUX 0
#elif defined(__linux__)
#define KORVEL_OS_WINDOWS 0
#define KORVEL_OS_LINUX 1
#else
#error "korvel runs on Windows and Linux: no platform layer for this system"
#endif

#if !defined(__x86_64__) && !defined(_M_X64)
#error "korvel measures x86-64 instructions: build it for x86-64"
#endif

// The Intel compiler also defines _MSC_VER (and __GNUC__ on Linux), so it is tested first.
// Intel's LLVM-based compiler defines __clang__ and is a Clang in what it accepts and how
// it generates code: KORVEL_COMPILER_CLANG is 1 for it too, and only the report, which
// tests KORVEL_COMPILER_INTEL_LLVM first, tells the two apart.
#if defined(__INTEL_COMPILER)
#define KORVEL_COMPILER_INTEL 1
#define KORVEL_COMPILER_INTEL_LLVM 0
#define KORVEL_COMPILER_MSVC 0
#define KORVEL_COMPILER_CLANG 0
#define KORVEL_COMPILER_GCC 0
#elif defined(__INTEL_LLVM_COMPILER)
#define KORVEL_COMPILER_INTEL 0
#define KORVEL_COMPILER_INTEL_LLVM 1
#define KORVEL_COMPILER_MSVC 0
#define KORVEL_COMPILER_CLANG 1
#define KORVEL_COMPILER_GCC 0
#elif defined(_MSC_VER) && !defined(__clang__)
#define KORVEL_COMPILER_INTEL 0
#define KORVEL_COMPILER_INTEL_LLVM 0
#define KORVEL_COMPILER_MSVC 1
#define KORVEL_COMPILER_CLANG 0
#define KORVEL_COMPILER_GCC 0
#elif defined(__clang__)
#define KORVEL_COMPILER_INTEL 0
#define KORVEL_COMPILER_INTEL_LLVM 0
#define KORVEL_COMPILER_MSVC 0
#define KORVEL_COMPILER_CLANG 1
#define KORVEL_COMPILER_GCC 0
#elif defined(__GNUC__)
#define KORVEL_COMPILER_INTEL 0
#define KORVEL_COMPILER_INTEL_LLVM 0
#define KORVEL_COMPILER_MSVC 0
#define KORVEL_COMPILER_CLANG 0
#define KORVEL_COMPILER_GCC 1
#else
#error "unknown compiler: add it to measure/platform.h"
#endif

// The GNU compilers' Windows port.
#if defined(__MINGW64__)
#define KORVEL_MINGW 1
#else
#define KORVEL_MINGW 0
#endif

// GCC and Clang accept GNU inline assembly; the kernels use it to pin the exact
// instruction. The Microsoft-compatible compilers reach the same instructions through
// intrinsics.
#if KORVEL_COMPILER_GCC || KORVEL_COMPILER_CLANG
#define KORVEL_GNU_ASM 1
#else
#define KORVEL_GNU_ASM 0
#endif

// Inlined in every configuration, the unoptimised one included: the clock reads and the
// serialising CPUID of the harness must not become calls inside the timed interval.
#if KORVEL_GNU_ASM
#define KORVEL_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define KORVEL_ALWAYS_INLINE __forceinline
#endif

// The address sanitizer (the unit-test build). GCC says so with __SANITIZE_ADDRESS__,
// Clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define KORVEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVEL_ASAN 1
#else
#define KORVEL_ASAN 0
#endif
#else
#define KORVEL_ASAN 0
#endif
