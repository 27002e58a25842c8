# Test builds only: Clang in Microsoft mode (clang-cl 19, linked by lld-link 19) for the
# MSVC ABI (_MSC_VER defined, Microsoft's name mangling, exceptions and calling
# convention), in place of cl.exe and Microsoft's libraries, which this machine does not
# have. The C run time is Wine's own (libwine-dev: its headers and its import libraries
# for ucrtbase, vcruntime140, msvcrt and kernel32); the C++ library is libc++'s headers
# (libc++-19-dev), used header-only. What no library provides for this target comes from
# the few files beside this one (support.cmake). A Windows user builds with their own
# toolchain and none of this.
# The compiler checks compile without linking: a program links only with our start-up.
include("${CMAKE_CURRENT_LIST_DIR}/../../../cmake/clang-cl-19.cmake")

set(wine /usr/include/wine/wine)
set(libs /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
set(here "${CMAKE_CURRENT_LIST_DIR}")
# libc++ as the standard library, before Clang's own headers; Wine's C and Windows headers
# after them, where a system's headers come. libc++ without its run-time library: no
# vcruntime exception classes (its own are in cxxrt.cpp), no threads, no sized delete.
string(JOIN " " CMAKE_CXX_FLAGS_INIT
  /clang:-nostdinc++ "/clang:-isystem/usr/lib/llvm-19/include/c++/v1"
  "/clang:-idirafter${wine}/msvcrt" "/clang:-idirafter${wine}/windows"
  -D_UCRT -D_WIN32_WINNT=0x0A00 -D_LIBCPP_NO_VCRUNTIME -D_LIBCPP_DISABLE_VISIBILITY_ANNOTATIONS
  -D_LIBCPP_HAS_NO_THREADS -D_LIBCPP_ENABLE_CXX17_REMOVED_UNARY_BINARY_FUNCTION
  /Zc:sizedDealloc- "/FI${here}/shim.h"
  # Wine's <winnt.h> defines this on top of Clang's built-in of the same name.
  -D_InterlockedCompareExchange128=wine_InterlockedCompareExchange128)
# The build of the intrinsics stands in for cl.exe, whose code it cannot show: Clang takes
# those intrinsics for plain operations and, vectorising the word loop, computes BLSMSK's
# and BLSFILL's popcounts with byte shuffles instead. With its vectorisers off, each
# intrinsic's instruction is there to be checked (cl.exe emits each as written).
if(KORVEL_INTRINSICS)
  string(APPEND CMAKE_CXX_FLAGS_INIT " /clang:-fno-vectorize /clang:-fno-slp-vectorize")
endif()
# Wine's import libraries, and our entry point instead of the Microsoft run time's
# start-up code, which is not here. The symbol table stays in the program, for the
# disassembly checks.
set(CMAKE_EXE_LINKER_FLAGS_INIT "/nodefaultlib /entry:korvel_start /debug:symtab")
set(CMAKE_CXX_STANDARD_LIBRARIES
  "${libs}/libucrtbase.a ${libs}/libvcruntime140.a ${libs}/libmsvcrt.a ${libs}/libkernel32.a"
  CACHE STRING "")
# Wine has the shared run time only, whatever the tree that starts this build passes on.
set(KORVEL_SHARED_RUNTIME_ONLY ON CACHE BOOL "" FORCE)
set(CMAKE_PROJECT_INCLUDE "${here}/support.cmake")
