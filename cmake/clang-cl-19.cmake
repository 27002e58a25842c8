# Clang 19's clang-cl with LLVM 19's tools, targeting 64-bit Windows with the MSVC ABI: the
# part that the two toolchains which stand in for Visual Studio's compilers on Linux share
# (cmake/clang-cl-configure-only.cmake, tests/windows/msvcabi/toolchain.cmake). Neither
# has Microsoft's libraries, so the compiler checks compile without linking.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_CXX_COMPILER clang-cl-19)
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER lld-link-19)
set(CMAKE_AR llvm-lib-19)
set(CMAKE_MT llvm-mt-19)
set(CMAKE_RC_COMPILER llvm-rc-19)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
