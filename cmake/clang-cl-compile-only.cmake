# Clang 19's clang-cl on Linux in place of Visual Studio's compilers, for both roles: with
# a Windows-user preset it configures the tree a Visual Studio user gets, to read the
# compile lines of every program (compile_commands.json) without Windows:
#
#   cmake --preset windows-msvc -B build/compile-only -DCMAKE_TOOLCHAIN_FILE=cmake/clang-cl-compile-only.cmake
#
# There are no Windows libraries here, so nothing links: the compiler checks compile
# without linking, and a build stops at the first link. (tests/msvcabi/toolchain.cmake
# links against Wine's run time instead, for the test builds.)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_CXX_COMPILER clang-cl-19)
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER lld-link-19)
set(CMAKE_AR llvm-lib-19)
set(CMAKE_MT llvm-mt-19)
set(CMAKE_RC_COMPILER llvm-rc-19)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
# The Intel role's sub-build gets the same stand-in instead of the preset's icx-cl or
# clang-cl, which are not here.
set(KORVEL_INTEL_ROLE_TOOLCHAIN "${CMAKE_CURRENT_LIST_FILE}" CACHE FILEPATH "")
