#include "driver/report.h"

#include <cstdio>

#include "base/config.h"
#include "base/platform.h"

int compiler_lines(char* out, size_t cap, const build_facts& f)
{
    int n = 0;
    // Each piece with its own print, as the pieces are chosen one by one.
    auto put = [&](const char* fmt, auto... args) {
        const size_t room = n < static_cast<int>(cap) ? cap - n : 0;
        n += std::snprintf(out + n, room, fmt, args...);
    };
    // No tree here builds with Intel's compilers or with cl.exe (there are none on this
    // machine): their lines are checked by the unit tests, from facts written out.
    switch (f.compiler) {
    case compiler_intel:
        put("compiled with Intel Compiler V%5.2f", f.version / 100.0);
        put(", Build %d", f.build_date);
        put(", with MSVC %5.2f", f.msvc_version / 100.0);
        break;
    case compiler_msvc:
        put("Microsoft Visual C V %5.2f, (%d)", f.version / 100.0, f.full_version);
        break;
    case compiler_gcc:
        put(f.mingw ? "MinGW-w64 GCC V %d.%d.%d" : "GCC V %d.%d.%d", f.major, f.minor, f.patch);
        break;
    case compiler_clang:
        // One Clang builds for every target; the configuration line names the system. In
        // Microsoft mode (clang-cl) it also plays a cl.exe of some version, _MSC_VER.
        put("Clang V %d.%d.%d", f.major, f.minor, f.patch);
        if (f.msvc_version != 0)
            put(", with MSVC %5.2f", f.msvc_version / 100.0);
        break;
    case compiler_intel_llvm: {
        // VVVVRRPP since 2021.2, VVVVRP before it.
        const bool old = f.version < 1000000;
        const int year = old ? f.version / 100 : f.version / 10000;
        const int release = old ? f.version / 10 % 10 : f.version / 100 % 100;
        const int patch = old ? f.version % 10 : f.version % 100;
        put("compiled with Intel LLVM Compiler V%d.%d.%d", year, release, patch);
        if (f.msvc_version != 0)
            put(", with MSVC %5.2f", f.msvc_version / 100.0);
        break;
    }
    }
    put("%s", ", C++");
    put("%s", "\n");
    put("%s", f.windows ? "Windows 64" : "Linux 64");
    put("%s", ", target: x86_64");
    put("%s", f.debug ? " debug, " : " Release, ");
    put("%s", f.static_runtime ? "RTL embedded., " : "RTL-DLL, ");
    put("%s", "Multi Threaded, ");
    put("%s", "\n");
    return n;
}

build_facts this_build_facts()
{
    build_facts f{};
    // The Intel and Microsoft branches are built by no tree here; see compiler_lines.
#if KORVEL_COMPILER_INTEL
    f.compiler = compiler_intel;
    f.version = __INTEL_COMPILER;
    f.build_date = __INTEL_COMPILER_BUILD_DATE;
#if defined(_MSC_VER)
    f.msvc_version = _MSC_VER;
#endif
#elif KORVEL_COMPILER_INTEL_LLVM
    f.compiler = compiler_intel_llvm;
    f.version = __INTEL_LLVM_COMPILER;
#if defined(_MSC_VER)
    f.msvc_version = _MSC_VER;
#endif
#elif KORVEL_COMPILER_MSVC
    f.compiler = compiler_msvc;
    f.version = _MSC_VER;
    f.full_version = _MSC_FULL_VER;
#elif KORVEL_COMPILER_CLANG
    f.compiler = compiler_clang;
    f.major = __clang_major__;
    f.minor = __clang_minor__;
    f.patch = __clang_patchlevel__;
#if defined(_MSC_VER)
    f.msvc_version = _MSC_VER;
#endif
#elif KORVEL_COMPILER_GCC
    f.compiler = compiler_gcc;
    f.major = __GNUC__;
    f.minor = __GNUC_MINOR__;
    f.patch = __GNUC_PATCHLEVEL__;
#endif
    f.mingw = KORVEL_MINGW;
    f.windows = KORVEL_OS_WINDOWS;
    f.debug = debug_build;
    f.static_runtime = static_runtime;
    return f;
}

void print_compilerinfo()
{
    char lines[256];
    compiler_lines(lines, sizeof lines, this_build_facts());
    std::fputs(lines, stdout);
}
