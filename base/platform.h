// The one place that turns compiler and operating-system macros into korvel's own
// settings. Every setting is 0 or 1 and is tested with #if; every build compiles with
// -Werror=undef, so that a misspelt name is an error rather than a silent false. No other
// file chooses code by _WIN32, __GNUC__ or _MSC_VER; driver/report.cpp reads the
// compilers' version macros (_MSC_VER among them) for the report it prints.
#pragma once

#if defined(_WIN32)
#define KORVEL_OS_WINDOWS 1
#elif defined(__linux__)
#define KORVEL_OS_WINDOWS 0
#else
#error "korvel runs on Windows and Linux: no platform layer for this system"
#endif

#if !defined(__x86_64__) && !defined(_M_X64)
#error "korvel measures x86-64 instructions: build it for x86-64"
#endif

// No tree here builds with Intel's compilers or with cl.exe (none is on this machine);
// their branches stand for the Windows users' builds and for the report's lines.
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
#error "unknown compiler: add it to base/platform.h"
#endif

// The GNU compilers' Windows port.
#if defined(__MINGW64__)
#define KORVEL_MINGW 1
#else
#define KORVEL_MINGW 0
#endif

// Which branch issues the exact instructions: GNU inline assembly (GCC, Clang, clang-cl,
// Intel's compilers), or the Microsoft intrinsics, the only way cl.exe has on x64. The
// build chooses (KORVEL_INTRINSICS, cmake/flags.cmake, which also refuses the choices a
// compiler cannot build).
#if !defined(KORVEL_INTRINSICS)
#error "KORVEL_INTRINSICS comes from the build: configure with cmake (cmake/flags.cmake)"
#endif
#define KORVEL_GNU_ASM (!KORVEL_INTRINSICS)

// Clang emits an intrinsic's instruction only in a function that is allowed the
// instruction set (cl.exe emits it anywhere). Enabling the sets for a whole file would let
// Clang use them in any code there, also code that runs on processors without them
// (std::vector got a TBM BEXTR that way): each function that issues one says which sets
// it needs, and functions that inline it need the same.
#if KORVEL_INTRINSICS && KORVEL_COMPILER_CLANG
#define KORVEL_TARGET(sets) __attribute__((target(sets)))
#else
#define KORVEL_TARGET(sets)
#endif

// Inlined in every configuration, the unoptimised one included: the clock reads and the
// serialising CPUID of the harness must not become calls inside the timed interval.
#if KORVEL_COMPILER_GCC || KORVEL_COMPILER_CLANG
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
