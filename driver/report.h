// The build identity report: two lines naming the compiler and its version, then the
// platform, the target and the configuration of the running build.
#pragma once

#include <cstddef>

enum compiler_kind {
    compiler_intel,
    compiler_msvc,
    compiler_gcc,
    compiler_clang,
    compiler_intel_llvm, // Intel's LLVM-based compiler
};

struct build_facts {
    compiler_kind compiler;
    int version;       // Intel: __INTEL_COMPILER (1300); Microsoft: _MSC_VER (1700);
                       // Intel LLVM: __INTEL_LLVM_COMPILER (20240100, before 2021.2 202110)
    int full_version;  // Microsoft: _MSC_FULL_VER (170051106)
    int build_date;    // Intel: __INTEL_COMPILER_BUILD_DATE (20121008)
    int msvc_version;  // Intel: the _MSC_VER it works alongside (1700); Intel LLVM: the
                       // same on Windows, 0 elsewhere; Clang: the _MSC_VER it emulates in
                       // Microsoft mode (1933), 0 in GNU mode
    int major, minor, patch; // GCC and Clang
    bool mingw;        // GCC's Windows port
    bool windows;      // target system: Windows, else Linux
    bool debug;
    bool static_runtime;
};

// The two lines for `f`, each ended by "\n", into out; returns their length.
int compiler_lines(char* out, size_t cap, const build_facts& f);

// The facts of the running build: the compiler's predefined macros and the build settings.
build_facts this_build_facts();

// Prints this build's two lines to standard output.
void print_compilerinfo();
