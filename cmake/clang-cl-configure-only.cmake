# Clang 19's clang-cl on Linux in place of Visual Studio's compilers, for both roles: with
# a Windows-user preset it configures the tree a Visual Studio user gets, so that the
# compile line of every program can be read (compile_commands.json) without Windows:
#
#   cmake --preset windows-msvc -B build/lines -DCMAKE_TOOLCHAIN_FILE=cmake/clang-cl-configure-only.cmake
#
# Neither Microsoft's C++ library nor the Windows libraries are here, so nothing compiles or
# links: the compiler checks compile without linking, and a build of a program stops at its
# first compile. The Intel role's tree, configured only when the build runs, is the one
# target that builds (KORVEL_CONFIGURE_ONLY):
#
#   cmake --build build/lines --target intel-role    # build/lines/intel-role-tree/compile_commands.json
#
# Every line, in both roles, is clang-cl's: the clangcl column of cmake/flags.cmake, which
# icx-cl and clang-cl get on Windows too. The Microsoft role's programs on Windows are
# cl.exe's, with the msvc column, which appears on no line here. (tests/windows/msvcabi/toolchain.cmake builds against Wine's run time and libc++'s
# headers instead, for the test builds.)
include("${CMAKE_CURRENT_LIST_DIR}/clang-cl-19.cmake")
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
# The Intel role's sub-build gets the same stand-in instead of the preset's icx-cl or
# clang-cl, which are not here.
set(KORVEL_INTEL_ROLE_TOOLCHAIN "${CMAKE_CURRENT_LIST_FILE}" CACHE FILEPATH "")
# The sub-builds stop after configuring, and say so (CMakeLists.txt, korvel_subbuild).
set(KORVEL_CONFIGURE_ONLY ON)
