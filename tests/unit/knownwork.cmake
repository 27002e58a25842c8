# The harness held to known work (knownwork.cpp, judged by knownwork.py):
# measure() built as the programs build it, with each element count and compiler role a
# row of cmake/programs.cmake has, and with that row's optimisation, times kernels whose
# cost the time-stamp counter itself sets; for Linux, and for Windows with its own
# performance counter, run under Wine. The counts are where a harness that divides by a
# count of its own, not the build's, shows; the compilers are where one that reads the
# wrong repetition may show in one and not the other. The kernels spin: each check gets
# a processor (korvel_check).

# korvel_knownwork(NAME COUNT ROLE DEBUG AVX [WINDOWS] [TWIN SHARE] ARGS...): the build
# that the check harness.known-work-NAME runs, by the compiler of ROLE, for Windows with
# WINDOWS; with TWIN, the harness of bench/'s twins (bench/twin.cpp), SHARE per cent
# slower, in place of the programs'. ARGS tell knownwork.py the count it was built with.
function(korvel_knownwork name count role debug avx)
  cmake_parse_arguments(k "WINDOWS" "TWIN" "" ${ARGN})
  set(exe korvel-knownwork-${name})
  set(harness "${PROJECT_SOURCE_DIR}/measure/harness.cpp")
  if(DEFINED k_TWIN)
    set(harness "${PROJECT_SOURCE_DIR}/bench/twin.cpp")
  endif()
  set(sources "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/knownwork.cpp" "${harness}")
  set(defs KORVEL_REVISION=3 KORVEL_TBM=0 KORVEL_COUNT=${count} KORVEL_EXTRA_RUN=0
    KORVEL_DEBUG=${debug} KORVEL_STATIC_RT=0 KORVEL_AVX=${avx} KORVEL_WARMUP=0LL
    KORVEL_INTRINSICS=0)
  set(share "")
  if(DEFINED k_TWIN)
    list(APPEND defs KORVEL_TWIN_SHARE=${k_TWIN})
    set(share --share ${k_TWIN})
  endif()
  set(link "")
  set(run "")
  if(k_WINDOWS)
    # The compilers of the Windows programs (windows/CMakeLists.txt), linked as the
    # static-run-time programs are.
    list(APPEND sources "${PROJECT_SOURCE_DIR}/measure/os_windows.cpp")
    if(role STREQUAL "ms")
      set(cxx "${KORVEL_MINGW_CXX}")
    else()
      set(cxx "${KORVEL_MINGW_CLANG}" "--target=${KORVEL_MINGW_TARGET}" -fuse-ld=lld)
      set(KORVEL_FAMILY clang)
    endif()
    korvel_flags(static link)
    set(run --wine)
    string(APPEND exe .exe)
  else()
    list(APPEND sources "${PROJECT_SOURCE_DIR}/measure/os_linux.cpp")
    if(NOT role IN_LIST KORVEL_ROLES)
      # The other role's compiler is Clang here (cmake/flags.cmake's clang column); it
      # builds no target of this tree, so it is run directly.
      if(NOT KORVEL_INTEL_ROLE_CXX MATCHES "clang")
        return()
      endif()
      separate_arguments(cxx UNIX_COMMAND "${KORVEL_INTEL_ROLE_CXX}")
      set(KORVEL_FAMILY clang)
    endif()
  endif()
  set(keys warnings undef eh align)
  if(KORVEL_WERROR)
    list(APPEND keys werror)
  endif()
  if(debug)
    list(APPEND keys debug)
  else()
    list(APPEND keys release)
  endif()
  if(avx)
    list(APPEND keys avx)
  endif()
  set(opts "")
  foreach(key IN LISTS keys)
    korvel_flags(${key} f)
    list(APPEND opts ${f})
  endforeach()
  if(NOT k_WINDOWS AND role IN_LIST KORVEL_ROLES)
    add_executable(${exe} ${sources})
    target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_compile_features(${exe} PRIVATE cxx_std_17)
    target_compile_definitions(${exe} PRIVATE ${defs})
    target_compile_options(${exe} PRIVATE ${opts})
    set(file $<TARGET_FILE:${exe}>)
  else()
    set(file "${CMAKE_CURRENT_BINARY_DIR}/${exe}")
    list(TRANSFORM defs PREPEND -D)
    file(GLOB headers "${PROJECT_SOURCE_DIR}/measure/*.h" "${PROJECT_SOURCE_DIR}/base/*.h")
    add_custom_command(OUTPUT "${file}"
      COMMAND ${cxx} -std=c++17 ${defs} "-I${PROJECT_SOURCE_DIR}" ${opts} ${sources}
        ${link} -o "${file}"
      DEPENDS ${sources} ${headers} VERBATIM)
    add_custom_target(korvel-knownwork-${name} ALL DEPENDS "${file}")
  endif()
  korvel_check(harness.known-work-${name} ARGS knownwork "${file}" ${k_UNPARSED_ARGUMENTS}
    ${run} ${share})
endfunction()

# One build per count and role, with the first such row's settings, ARGS (WINDOWS) passed
# on; revision 2 measures nothing.
function(korvel_knownwork_rows prefix)
  set(seen "")
  foreach(row IN LISTS KORVEL_DELIVERABLES)
    korvel_row("${row}" r)
    if(r_rev EQUAL 2 OR "${r_count}-${r_role}" IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${r_count}-${r_role}")
    korvel_knownwork(${prefix}${r_count}-${r_role} ${r_count} ${r_role} ${r_debug} ${r_avx}
      ${ARGN} --id ${r_id})
  endforeach()
endfunction()
