/*
 * Feeds hand-built compiler facts to compiler_lines and compares the text with literal strings, so
 * one build can check the wording for several compilers. Small builders fill a build_facts record
 * per kind of compiler, lines turns the record into a string, and the tests compare that string
 * whole or by its start. The last test takes its facts from this_build_facts instead and checks
 * them against the predefined macros of the compiler at hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "driver/report.h"

namespace {

std::string lines(const build_facts& f)
{
    // The longest text expected below is under 150 characters, so both lines fit. The conversion
    // to a string stops at the first null character, which compiler_lines has to write.
    char buf[256];
    compiler_lines(buf, sizeof buf, f);
    return buf;
}

build_facts microsoft(bool debug, bool static_rt)
{
    build_facts f{};
    f.compiler = compiler_msvc;
    // The last two digits are the minor version: 1700 prints as 17.00, while full_version prints
    // digit for digit.
    f.version = 1700;
    f.full_version = 170051106;
    f.windows = true;
    f.debug = debug;
    f.static_runtime = static_rt;
    return f;
}

build_facts intel(bool debug, bool static_rt)
{
    build_facts f{};
    f.compiler = compiler_intel;
    f.version = 1300;
    f.build_date = 20121008;
    f.msvc_version = 1700;
    f.windows = true;
    f.debug = debug;
    f.static_runtime = static_rt;
    return f;
}

// Intel's LLVM-based compiler: __INTEL_LLVM_COMPILER, and on Windows the _MSC_VER it
// works alongside.
build_facts intel_llvm(int version, int msvc, bool windows, bool debug, bool static_rt)
{
    build_facts f{};
    f.compiler = compiler_intel_llvm;
    // Eight digits split four, two and two: 20240100 prints as 2024.1.0 and 20250002 as 2025.0.2.
    f.version = version;
    // Zero means no Microsoft compiler alongside, and the line then has no "with MSVC" part.
    f.msvc_version = msvc;
    f.windows = windows;
    f.debug = debug;
    f.static_runtime = static_rt;
    return f;
}

// Leaves msvc_version as the empty braces set it, so a plain Clang line names no MSVC. The mingw
// flag changes the GCC line to "MinGW-w64 GCC" but leaves the Clang line as it is.
build_facts gnu(compiler_kind k, int major, int minor, int patch, bool windows, bool mingw,
                bool debug, bool static_rt)
{
    build_facts f{};
    f.compiler = k;
    f.major = major;
    f.minor = minor;
    f.patch = patch;
    f.windows = windows;
    f.mingw = mingw;
    f.debug = debug;
    f.static_runtime = static_rt;
    return f;
}

build_facts clang_cl(int major, int minor, int patch, int msvc, bool debug, bool static_rt)
{
    build_facts f = gnu(compiler_clang, major, minor, patch, true, false, debug, static_rt);
    f.msvc_version = msvc;
    return f;
}

TEST(report, every_configuration)
{
    const std::string ms = "Microsoft Visual C V 17.00, (170051106), C++\n";
    const std::string icc = "compiled with Intel Compiler V13.00, Build 20121008, with MSVC 17.00, C++\n";
    // On Windows the second line depends on debug and static_runtime, not on the compiler, so the
    // cases share these three strings.
    const std::string rel_static = "Windows 64, target: x86_64 Release, RTL embedded., Multi Threaded, \n";
    const std::string rel_dll = "Windows 64, target: x86_64 Release, RTL-DLL, Multi Threaded, \n";
    const std::string dbg_dll = "Windows 64, target: x86_64 debug, RTL-DLL, Multi Threaded, \n";
    const struct {
        build_facts facts;
        std::string out;
    } cases[] = {
        {microsoft(false, true), ms + rel_static},
        {microsoft(true, false), ms + dbg_dll},
        {intel(false, true), icc + rel_static},
        {intel(false, false), icc + rel_dll},
        {intel(true, false), icc + dbg_dll},
        {gnu(compiler_gcc, 12, 2, 0, false, false, false, true),
         "GCC V 12.2.0, C++\nLinux 64, target: x86_64 Release, RTL embedded., Multi Threaded, \n"},
        {gnu(compiler_clang, 14, 0, 6, false, false, true, false),
         "Clang V 14.0.6, C++\nLinux 64, target: x86_64 debug, RTL-DLL, Multi Threaded, \n"},
        {gnu(compiler_gcc, 12, 0, 0, true, true, false, true),
         "MinGW-w64 GCC V 12.0.0, C++\n" + rel_static},
        // The same Clang for the mingw-w64 target: the Linux compiler line.
        {gnu(compiler_clang, 19, 1, 7, true, true, false, false),
         "Clang V 19.1.7, C++\n" + rel_dll},
        // Clang in Microsoft mode (clang-cl) names the cl.exe version it emulates.
        {clang_cl(19, 1, 7, 1933, false, false), "Clang V 19.1.7, with MSVC 19.33, C++\n" + rel_dll},
        {clang_cl(19, 1, 7, 1940, true, false), "Clang V 19.1.7, with MSVC 19.40, C++\n" + dbg_dll},
        {clang_cl(19, 1, 7, 1933, false, true), "Clang V 19.1.7, with MSVC 19.33, C++\n" + rel_static},
        {intel_llvm(20240100, 1938, true, false, true),
         "compiled with Intel LLVM Compiler V2024.1.0, with MSVC 19.38, C++\n" + rel_static},
        {intel_llvm(20250002, 0, false, true, false),
         "compiled with Intel LLVM Compiler V2025.0.2, C++\n"
         "Linux 64, target: x86_64 debug, RTL-DLL, Multi Threaded, \n"},
        // Before 2021.2 the version was six digits, VVVVRP.
        {intel_llvm(202110, 1928, true, true, false),
         "compiled with Intel LLVM Compiler V2021.1.0, with MSVC 19.28, C++\n" + dbg_dll},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines(c.facts), c.out);
}

TEST(report, versions_fill_their_fields)
{
    build_facts f = microsoft(false, true);
    f.version = 1910;
    f.full_version = 191025017;
    // 45 characters are the complete first line with its newline.
    EXPECT_EQ(lines(f).substr(0, 45), "Microsoft Visual C V 19.10, (191025017), C++\n");
    f = intel(false, true);
    f.version = 900;
    // The version fills five places: 900 prints as " 9.00" with a padding space after the V, where
    // 1300 prints as "V13.00".
    EXPECT_EQ(lines(f).substr(0, 36), "compiled with Intel Compiler V 9.00,");
}

TEST(report, this_build_names_its_compiler)
{
    const build_facts f = this_build_facts();
    const std::string s = lines(f);
    // One newline ends the compiler line and one the target line.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 2);
    EXPECT_EQ(s.find("AVX"), std::string::npos);
#if defined(__INTEL_LLVM_COMPILER)
    // Intel's LLVM compiler also defines __clang__, and Clang also defines __GNUC__, so the most
    // specific macro has to be tested first or the wrong branch would be compiled.
    EXPECT_EQ(f.compiler, compiler_intel_llvm);
    EXPECT_EQ(f.version, __INTEL_LLVM_COMPILER);
#elif defined(__clang__)
    EXPECT_EQ(f.compiler, compiler_clang);
    EXPECT_EQ(f.major, __clang_major__);
#if defined(_MSC_VER)
    // Clang defines _MSC_VER when it works in Microsoft mode; otherwise the field must be zero.
    EXPECT_EQ(f.msvc_version, _MSC_VER);
#else
    EXPECT_EQ(f.msvc_version, 0);
#endif
#elif defined(__GNUC__)
    EXPECT_EQ(f.compiler, compiler_gcc);
    EXPECT_EQ(f.major, __GNUC__);
#endif
}

} // namespace
