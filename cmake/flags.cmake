# The compiler and linker options of every compiler family korvel is built with, in one
# table: what a row of cmake/programs.cmake asks for (optimised or debug, AVX, stack
# reserve, ...) is looked up here by its key, and so are the options of the test tree's
# own targets (the unit tests, the MSVC-ABI support library).
#
# Options that stand elsewhere, and why:
#   cmake/mingw-clang.cmake  -fuse-ld=lld, and tests/windows/msvcabi/toolchain.cmake its
#                            include paths, macros, forced include, link options and, for the
#                            build of the intrinsics, the vectorisers off: they describe the
#                            toolchain, and CMake reads a toolchain file before any of
#                            korvel's own files, for its compiler checks too.
#   CMakeLists.txt           empties CMake's per-build-type flags and takes /EHsc out of
#                            its default flags for the Microsoft command line (the eh row
#                            gives it): a program gets this table's options and no others,
#                            each once.
#   MSVC_RUNTIME_LIBRARY     the Microsoft families' run-time library (/MT, /MTd, /MD, /MDd)
#                            is a target property, set in cmake/korvel.cmake.
#
# Families:
#   gcc      GCC, also mingw-w64 GCC
#   clang    Clang with the GNU command line, also for the mingw-w64 target
#   clangcl  a Clang with Microsoft's command line: clang-cl, Intel's icx-cl
#   msvc     Microsoft's cl.exe
# No tree on this machine builds with cl.exe or icx-cl: the Windows users' presets
# (windows-msvc, windows-clang-cl) do; the test suite configures them with clang-cl.
#
# Columns, separated by |: key, then the options of gcc, clang, clangcl and msvc, each
# a space-separated list, empty where the family needs none. @ stands for the row's value
# (the stack reserve in bytes).
#
# Read by CMakeLists.txt and, in the MSVC-ABI test builds, already by
# tests/windows/msvcabi/support.cmake: once.
include_guard(GLOBAL)

set(KORVEL_FLAG_TABLE
  # Warnings every program is built with.
  "warnings  | -Wall -Wextra | -Wall -Wextra | /W4 | /W4"
  # The settings of base/config.h and base/platform.h are 0 or 1 and tested with
  # #if: a misspelt one must stop the build, not read as 0. cl.exe's C4668 is that
  # warning; the system headers, which trip it, are read as external, with warnings off.
  "undef     | -Wundef -Werror=undef | -Wundef -Werror=undef | -Wundef -Werror=undef | /external:anglebrackets /external:W0 /w14668 /we4668"
  "werror    | -Werror | -Werror | /WX | /WX"
  # C++ exceptions with the standard semantics (std::bitset's range test throws); the GNU
  # compilers have them on by default.
  "eh        | | | /EHsc | /EHsc"
  # Loops and functions start on a 64-byte boundary: a one-cycle kernel loop that
  # straddles a fetch boundary runs at half speed, and where that happens would otherwise
  # depend on unrelated code elsewhere in the file. cl.exe has no option for either.
  "align     | -falign-functions=64 -falign-loops=64 | -falign-functions=64 -falign-loops=64 | /clang:-falign-functions=64 /clang:-falign-loops=64 | "
  "release   | -O2 | -O2 | /O2 | /O2"
  # Debug: unoptimised, debug information; the GNU families turn on libstdc++'s checks,
  # the Microsoft ones get them from the debug run-time library (/MTd, /MDd), chosen by
  # MSVC_RUNTIME_LIBRARY in cmake/korvel.cmake. /RTC1: the run-time checks of the stack
  # and of uninitialised variables that a Visual Studio debug build has; clang-cl accepts
  # and ignores it, so it gets the part it can have, locals filled with a pattern, which
  # makes a read of an unset variable show as it does in a cl.exe debug build.
  "debug     | -O0 -g | -O0 -g | /Od /Zi /RTC1 /clang:-ftrivial-auto-var-init=pattern | /Od /Zi /RTC1"
  "debugdefs | _GLIBCXX_ASSERTIONS | _GLIBCXX_ASSERTIONS | | "
  "releasedefs | NDEBUG | NDEBUG | NDEBUG | NDEBUG"
  "debuglink | | | /DEBUG | /DEBUG"
  "avx       | -mavx | -mavx | /arch:AVX | /arch:AVX"
  # The run-time library linked in; the Microsoft families choose it by
  # MSVC_RUNTIME_LIBRARY instead.
  "static    | -static | -static | | "
  # The main thread's stack reserve, linked into a Windows program.
  "stack     | -Wl,--stack,@ | -Wl,--stack,@ | /STACK:@ | /STACK:@"
  # The unit tests (tests/CMakeLists.txt, built by the GNU families only): optimised
  # lightly, with debug information, under the address and undefined-behaviour
  # sanitizers, which stop at the first report; sanitize is a compile and a link option.
  "unittest  | -O1 -g | -O1 -g | | "
  "sanitize  | -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all \
             | -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all \
             | | "
)

# The family of this tree's C++ compiler.
if(CMAKE_CXX_COMPILER_ID STREQUAL "MSVC")
  set(KORVEL_FAMILY msvc)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "^(Clang|IntelLLVM)$"
       AND CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
  set(KORVEL_FAMILY clangcl)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "^(Clang|IntelLLVM)$")
  set(KORVEL_FAMILY clang)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(KORVEL_FAMILY gcc)
else()
  message(FATAL_ERROR "korvel: no options for the compiler ${CMAKE_CXX_COMPILER_ID} "
    "(${CMAKE_CXX_COMPILER}); add its family to cmake/flags.cmake")
endif()

# Microsoft's command line: options with a slash, the run-time library chosen by
# MSVC_RUNTIME_LIBRARY, the run-time DLLs the system's.
if(KORVEL_FAMILY MATCHES "^(msvc|clangcl)$")
  set(KORVEL_MS_CLI ON)
else()
  set(KORVEL_MS_CLI OFF)
endif()

# korvel_flags(KEY OUT [VALUE]): the options of KEY for this tree's family, as a list in
# OUT, with @ replaced by VALUE.
function(korvel_flags key out)
  set(column 0)
  foreach(f gcc clang clangcl msvc)
    math(EXPR column "${column} + 1")
    if(f STREQUAL KORVEL_FAMILY)
      break()
    endif()
  endforeach()
  foreach(row IN LISTS KORVEL_FLAG_TABLE)
    string(REPLACE "|" ";" cells "${row}")
    list(GET cells 0 k)
    string(STRIP "${k}" k)
    if(k STREQUAL key)
      list(GET cells ${column} v)
      string(STRIP "${v}" v)
      if(ARGC GREATER 2)
        string(REPLACE "@" "${ARGV2}" v "${v}")
      endif()
      separate_arguments(v UNIX_COMMAND "${v}")
      set(${out} "${v}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "cmake/flags.cmake has no row ${key}")
endfunction()

# The branch of the instruction wrappers (lowbit/insn.h, measure/cpu.h, ...):
# KORVEL_USE_INTRINSICS is 1 for the Microsoft intrinsics, 0 for GNU inline assembly.
# cl.exe has no inline assembly on x64; every other compiler here has it, clang-cl and
# icx-cl included. A test build sets KORVEL_INTRINSICS to 1 with Clang to compile what
# cl.exe compiles. Empty, as by default, is the compiler's own, so that a sub-build with
# another compiler makes its own choice.
set(KORVEL_INTRINSICS "" CACHE STRING
  "1: Microsoft intrinsics instead of GNU inline assembly for the instructions; 0: inline assembly; empty: 1 for cl.exe, else 0")
set_property(CACHE KORVEL_INTRINSICS PROPERTY STRINGS "" 0 1)
if(KORVEL_INTRINSICS STREQUAL "")
  if(KORVEL_FAMILY STREQUAL "msvc")
    set(KORVEL_USE_INTRINSICS 1)
  else()
    set(KORVEL_USE_INTRINSICS 0)
  endif()
elseif(KORVEL_INTRINSICS MATCHES "^[01]$")
  set(KORVEL_USE_INTRINSICS ${KORVEL_INTRINSICS})
else()
  message(FATAL_ERROR "KORVEL_INTRINSICS is 0, 1 or empty, not '${KORVEL_INTRINSICS}'")
endif()
if(KORVEL_FAMILY STREQUAL "msvc" AND NOT KORVEL_USE_INTRINSICS)
  message(FATAL_ERROR "cl.exe has no inline assembly on x64: KORVEL_INTRINSICS must be 1")
endif()
if(KORVEL_FAMILY STREQUAL "gcc" AND KORVEL_USE_INTRINSICS)
  message(FATAL_ERROR "GCC lacks some of the Microsoft intrinsics: KORVEL_INTRINSICS must be 0")
endif()
