# Cross-build for 64-bit Windows with Debian's Clang 19 (clang-19, lld-19) against the
# mingw-w64 headers, libstdc++ and import libraries of g++-mingw-w64-x86-64. Clang 19
# finds them by itself; Clang 14 and 16 do not know their 12-win32 folder and would need
# the paths spelt out, and Clang 16's -fuse-ld=lld picks lld 14, which fails on the debug
# programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# LLVM's own linker, so that one LLVM release builds the whole program.
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
