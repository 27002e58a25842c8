# The harness held to known work (tests/knownwork.cpp, judged by tests/knownwork.py):
# measure() built as the programs build it, with each element count and compiler role a
# row of cmake/programs.cmake has, and with that row's optimisation, times kernels whose
# cost the time-stamp counter itself sets. The counts are where a harness that divides
# by a count of its own, not the build's, shows; the compilers are where one that reads
# the wrong repetition may show in one and not the other. The kernels spin: each check
# gets a processor.

set(knownwork_sources "${CMAKE_CURRENT_SOURCE_DIR}/knownwork.cpp"
  "${PROJECT_SOURCE_DIR}/measure/harness.cpp" "${PROJECT_SOURCE_DIR}/measure/os_linux.cpp")

# korvel_knownwork(NAME COUNT ROLE DEBUG AVX ARGS...): the build harness.known-work-NAME
# runs, by the compiler of ROLE; ARGS tell knownwork.py the count it was built with.
function(korvel_knownwork name count role debug avx)
  set(exe korvel-knownwork-${name})
  set(defs KORVEL_REVISION=3 KORVEL_TBM=0 KORVEL_COUNT=${count} KORVEL_EXTRA_RUN=0
    KORVEL_DEBUG=${debug} KORVEL_STATIC_RT=0 KORVEL_AVX=${avx} KORVEL_WARMUP=0LL)
  if(NOT role IN_LIST KORVEL_ROLES)
    # The other role's compiler is Clang here (cmake/flags.cmake's clang column); it
    # builds no target of this tree, so it is run directly.
    if(NOT KORVEL_INTEL_ROLE_CXX MATCHES "clang")
      return()
    endif()
    set(KORVEL_FAMILY clang)
  endif()
  set(opts "")
  set(keys warnings undef eh align)
  if(KORVEL_WERROR)
    list(APPEND keys werror)
  endif()
  foreach(key IN LISTS keys)
    korvel_flags(${key} f)
    list(APPEND opts ${f})
  endforeach()
  if(debug)
    korvel_flags(debug f)
  else()
    korvel_flags(release f)
  endif()
  list(APPEND opts ${f})
  if(avx)
    korvel_flags(avx f)
    list(APPEND opts ${f})
  endif()
  if(role IN_LIST KORVEL_ROLES)
    add_executable(${exe} ${knownwork_sources})
    target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_compile_features(${exe} PRIVATE cxx_std_17)
    target_compile_definitions(${exe} PRIVATE ${defs})
    target_compile_options(${exe} PRIVATE ${opts})
    set(file $<TARGET_FILE:${exe}>)
  else()
    set(file "${CMAKE_CURRENT_BINARY_DIR}/${exe}")
    separate_arguments(cxx UNIX_COMMAND "${KORVEL_INTEL_ROLE_CXX}")
    list(TRANSFORM defs PREPEND -D)
    file(GLOB headers "${PROJECT_SOURCE_DIR}/measure/*.h" "${PROJECT_SOURCE_DIR}/driver/config.h")
    add_custom_command(OUTPUT "${file}"
      COMMAND ${cxx} -std=c++17 ${defs} "-I${PROJECT_SOURCE_DIR}" ${opts}
        ${knownwork_sources} -o "${file}"
      DEPENDS ${knownwork_sources} ${headers} VERBATIM)
    add_custom_target(${exe} ALL DEPENDS "${file}")
  endif()
  add_test(NAME harness.known-work-${name} COMMAND "${KORVEL_PYTHON}"
    "${CMAKE_CURRENT_SOURCE_DIR}/knownwork.py" "${file}" ${ARGN})
  set_tests_properties(harness.known-work-${name} PROPERTIES RESOURCE_GROUPS "cpus:1"
    TIMEOUT 600)
endfunction()

# One build per count and role, with the first such row's settings; revision 2 measures
# nothing.
set(seen "")
foreach(row IN LISTS KORVEL_DELIVERABLES)
  korvel_row("${row}" r)
  if(r_rev EQUAL 2 OR "${r_count}-${r_role}" IN_LIST seen)
    continue()
  endif()
  list(APPEND seen "${r_count}-${r_role}")
  korvel_knownwork(${r_count}-${r_role} ${r_count} ${r_role} ${r_debug} ${r_avx} --id ${r_id})
endforeach()
if(KORVEL_SMALL)
  korvel_knownwork(${KORVEL_SMALL_COUNT} ${KORVEL_SMALL_COUNT} ms 0 0
    --count ${KORVEL_SMALL_COUNT})
endif()
if(KORVEL_TINY)
  korvel_knownwork(${KORVEL_TINY_COUNT} ${KORVEL_TINY_COUNT} ms 0 0
    --count ${KORVEL_TINY_COUNT})
endif()
