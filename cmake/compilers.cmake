# The compilers a tree needs (and the Ninja of the Intel role's tree under Visual Studio's
# generators) are found when it is configured, not when a sub-build first runs: a missing
# one stops the configure step, naming it, the preset and where it comes from.
# KORVEL_PRESET names the preset (the presets set it); a tree configured without one says
# "this tree".

set(KORVEL_PRESET "" CACHE STRING "the preset this tree was configured with, for its messages")

# Where each compiler the presets name comes from, and Ninja (no semicolons: each row is one
# list item).
set(KORVEL_PROGRAM_ORIGINS
  "cl|Visual Studio's workload \"Desktop development with C++\": run from a Developer Command Prompt for x64 (\"x64 Native Tools Command Prompt\"), or open the folder in Visual Studio"
  "clang-cl|Visual Studio's component \"C++ Clang Compiler for Windows\" (clang-cl.exe in VC\\Tools\\Llvm\\x64\\bin below Visual Studio's folder, which goes on PATH if the Developer Command Prompt does not put it there), or with LLVM's own Windows installer"
  "icx-cl|Intel's oneAPI DPC++/C++ Compiler: run from its \"Intel oneAPI command prompt for Intel 64 for Visual Studio\", or call its setvars.bat in a Developer Command Prompt"
  "icx|Intel's oneAPI DPC++/C++ Compiler (its setvars script puts it on PATH)"
  "ninja|Visual Studio's \"C++ CMake tools for Windows\" (part of the workload \"Desktop development with C++\"), on PATH in its Developer Command Prompt"
  "clang++-19|Debian's package clang-19"
  "g++|Debian's package g++"
)

# korvel_need_program(FOR VAR OUT): OUT is the full path of the program that the variable
# VAR names (a name looked up on PATH, or a path), needed for FOR ("the Intel role's
# programs"); stops the configure step if there is none.
function(korvel_need_program for var out)
  set(name "${${var}}")
  if(IS_ABSOLUTE "${name}" AND EXISTS "${name}")
    set(${out} "${name}" PARENT_SCOPE)
    return()
  endif()
  find_program(found NAMES "${name}" NO_CACHE)
  if(found)
    set(${out} "${found}" PARENT_SCOPE)
    return()
  endif()
  get_filename_component(base "${name}" NAME_WE)
  set(origin "")
  foreach(row IN LISTS KORVEL_PROGRAM_ORIGINS)
    string(FIND "${row}" "|" bar)
    string(SUBSTRING "${row}" 0 ${bar} key)
    if(key STREQUAL base)
      math(EXPR bar "${bar} + 1")
      string(SUBSTRING "${row}" ${bar} -1 origin)
    endif()
  endforeach()
  if(origin)
    set(origin " It comes with ${origin}.")
  endif()
  if(KORVEL_PRESET)
    set(where "preset ${KORVEL_PRESET}")
  else()
    set(where "this tree")
  endif()
  message(FATAL_ERROR "${where} needs ${name} for ${for}, and ${name} is not on PATH."
    "${origin} Or name another with -D${var}=<program>.")
endfunction()
