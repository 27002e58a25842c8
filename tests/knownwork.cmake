# The harness held to known work (tests/knownwork.cpp, judged by tests/knownwork.py):
# measure() built with each element count the programs are built with, and with the
# optimisation of the first row that uses the count, times kernels whose cost the
# time-stamp counter itself sets. The counts are where a harness that divides by a count
# of its own, not the build's, shows. The kernels spin: each check gets a processor.
function(korvel_knownwork count debug avx)
  set(exe korvel-knownwork-${count})
  add_executable(${exe} knownwork.cpp "${PROJECT_SOURCE_DIR}/measure/harness.cpp"
    "${PROJECT_SOURCE_DIR}/measure/os_linux.cpp")
  target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_compile_features(${exe} PRIVATE cxx_std_17)
  target_compile_definitions(${exe} PRIVATE
    KORVEL_REVISION=3 KORVEL_TBM=0 KORVEL_COUNT=${count} KORVEL_EXTRA_RUN=0
    KORVEL_DEBUG=${debug} KORVEL_STATIC_RT=0 KORVEL_AVX=${avx} KORVEL_WARMUP=0LL)
  korvel_flags(werror werror)
  if(debug)
    korvel_flags(debug opt)
  else()
    korvel_flags(release opt)
  endif()
  set(more "")
  if(avx)
    korvel_flags(avx more)
  endif()
  target_compile_options(${exe} PRIVATE ${KORVEL_COMMON_OPTIONS} ${werror} ${opt} ${more})
  add_test(NAME harness.known-work-${count} COMMAND "${KORVEL_PYTHON}"
    "${CMAKE_CURRENT_SOURCE_DIR}/knownwork.py" $<TARGET_FILE:${exe}> ${ARGN})
  set_tests_properties(harness.known-work-${count} PROPERTIES RESOURCE_GROUPS "cpus:1"
    TIMEOUT 600)
endfunction()

# Revision 2 measures nothing.
set(counts "")
foreach(row IN LISTS KORVEL_DELIVERABLES)
  korvel_row("${row}" r)
  if(r_rev EQUAL 2 OR r_count IN_LIST counts)
    continue()
  endif()
  list(APPEND counts ${r_count})
  korvel_knownwork(${r_count} ${r_debug} ${r_avx} --id ${r_id})
endforeach()
if(KORVEL_SMALL)
  korvel_knownwork(${KORVEL_SMALL_COUNT} 0 0 --count ${KORVEL_SMALL_COUNT})
endif()
if(KORVEL_TINY)
  korvel_knownwork(${KORVEL_TINY_COUNT} 0 0 --count ${KORVEL_TINY_COUNT})
endif()
