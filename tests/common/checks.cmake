# What every group of checks registers its checks with: the group's label, one check of
# the built programs, and the table of what each revision runs in each environment.

# The scripts of the checks of built programs, by the name a check gives first.
get_filename_component(korvel_tests_dir "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)
set(korvel_script_output "${korvel_tests_dir}/programs/output.py")
set(korvel_script_fault "${korvel_tests_dir}/programs/fault.py")
set(korvel_script_refuse "${korvel_tests_dir}/programs/refuse.py")
set(korvel_script_pin "${korvel_tests_dir}/programs/pin.py")
set(korvel_script_priority "${korvel_tests_dir}/emulation/priority.py")
set(korvel_script_warmup "${korvel_tests_dir}/emulation/warmup.py")
set(korvel_script_knownwork "${korvel_tests_dir}/unit/knownwork.py")
set(korvel_script_bench "${korvel_tests_dir}/programs/bench.py")
set(korvel_script_benchknown "${korvel_tests_dir}/programs/benchknown.py")
set(korvel_script_disasm "${korvel_tests_dir}/machinecode/disasm.py")
set(korvel_script_row "${korvel_tests_dir}/machinecode/row.py")
set(korvel_script_entries "${korvel_tests_dir}/emulation/entries.py")
# Those that read the program's code, and take the objdump that reads it.
set(korvel_reads_code output disasm entries bench warmup row)

# Called first in a folder's CMakeLists.txt: every test the folder registers carries the
# label LABEL, a TMPDIR of its own (tmpdir-setup and tmpdir-check see to it) and the
# suite's PYTHONPATH. Tests registered by gtest_discover_tests, which exist only once
# the build has run, get their TMPDIR from their own PROPERTIES.
macro(korvel_group label)
  set_property(DIRECTORY PROPERTY LABELS ${label})
  cmake_language(DEFER CALL korvel_group_done)
endmacro()
function(korvel_group_done)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t IN LISTS tests)
    get_test_property(${t} FIXTURES_SETUP setup)
    get_test_property(${t} FIXTURES_CLEANUP cleanup)
    if(setup OR cleanup)
      continue()
    endif()
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT "TMPDIR=${KORVEL_TEST_TMP}/${t}"
      "PYTHONPATH=${KORVEL_PYTHONPATH}")
    set_property(TEST ${t} APPEND PROPERTY FIXTURES_REQUIRED korvel_tmp)
    set_property(GLOBAL APPEND PROPERTY korvel_tests ${t})
  endforeach()
endfunction()

# Sets `out` true, and registers NAME as a skipped check saying why, when one of the
# groups of tools named after NAME is left out with KORVEL_SKIP_CHECKS.
function(korvel_left_out out name)
  set(left_out "")
  foreach(g IN LISTS ARGN)
    if(g IN_LIST KORVEL_SKIP_CHECKS)
      list(APPEND left_out ${g})
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
  if(left_out)
    list(JOIN left_out ", " left_out)
    add_test(NAME ${name} COMMAND "${KORVEL_PYTHON}" -c
      "import sys; print('skipped: configured with KORVEL_SKIP_CHECKS=${left_out}'); sys.exit(77)")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 LABELS skipped)
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

# One check of the built programs, on a processor of its own, or on N of them for a check
# that starts a program on more than one:
#   korvel_check(NAME [LONG] [OBJDUMP P] [PROCESSORS N] ARGS SCRIPT ARG...)
# runs the script SCRIPT (korvel_script_*) with ARG...; one that reads code is given P
# (default: this system's objdump). The tools it needs follow from SCRIPT and ARG: gdb for
# the TBM emulation, the kernels entered, the warm-up and a native priority run, QEMU for a processor
# model, Wine for a Windows run. A check of a group in KORVEL_SKIP_CHECKS is registered as skipped.
function(korvel_check name)
  cmake_parse_arguments(c "LONG" "OBJDUMP;PROCESSORS" "ARGS" ${ARGN})
  list(POP_FRONT c_ARGS script)
  set(groups "")
  if("--emulate" IN_LIST c_ARGS OR script MATCHES "^(entries|warmup)$" OR
     (script STREQUAL "priority" AND NOT "--wine" IN_LIST c_ARGS))
    list(APPEND groups gdb)
  endif()
  if("--cpu" IN_LIST c_ARGS OR script STREQUAL "refuse")
    list(APPEND groups qemu)
  endif()
  if("--wine" IN_LIST c_ARGS)
    list(APPEND groups wine)
  endif()
  korvel_left_out(skipped ${name} ${groups})
  if(skipped)
    return()
  endif()
  set(cmd "${KORVEL_PYTHON}" "${korvel_script_${script}}")
  if(script IN_LIST korvel_reads_code)
    if(NOT c_OBJDUMP)
      set(c_OBJDUMP "${KORVEL_OBJDUMP}")
    endif()
    list(APPEND cmd --objdump "${c_OBJDUMP}")
  endif()
  add_test(NAME ${name} COMMAND ${cmd} ${c_ARGS})
  if(c_PROCESSORS)
    set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS "${c_PROCESSORS},cpus:1")
  else()
    set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS "cpus:1")
  endif()
  if(c_LONG)
    set_tests_properties(${name} PROPERTIES LABELS long TIMEOUT 1800)
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# What each revision runs in each environment: one line per check,
#   ENVIRONMENT  REVISION  CHECK  EMULATED  [PROGRAM ARGUMENT...] [long]
# registered by the folder of the environment (korvel_runs) as ${id}.CHECK, or for a set
# of Windows programs as ${id}.${set}-CHECK. EMULATED is "-" for a run on the processor
# as it is, else the flag sets the TBM emulation runs it with (every: all eight
# combinations of ABM, BMI and TBM; with-tbm: the four with TBM; or a list such as
# ABM+BMI+TBM/TBM). `long` puts the check in the long group.
#
#   native      the program at full size, on this processor (programs/)
#   small       its small variant, natively and, for each Windows set, under Wine
#               (programs/, windows/)
#   qemu        the small variant under each QEMU model of the program's kind (programs/)
#   entries     the small variant under gdb, the kernels it enters (emulation/)
#   tbm         the program under the TBM emulation (emulation/)
#   tbm-tiny    the tiny variant of a program with the TBM method, emulated: each
#               BLSFILL costs a debugger stop (emulation/)
#   tbm-small   the small variant of one without it, which executes no BLSFILL
#               (emulation/)
#   wine, wine-tbm, wine-tbm-tiny   a Windows set's programs under Wine, as native, tbm
#               and tbm-tiny (windows/); one combination of flags each, every BLSFILL
#               there costs a Wine debugger stop too
#
# Revision 3 prints the self-test table with -t and takes -n for a run without warm-up;
# revision 2 prints the table whatever it is given; revision 1 has no self-test and no
# options, its benchmark is its whole output.
set(korvel_matrix
  # environment  rev  check                      emulated          arguments
  "native         3   selftest                   -                 -t"
  "native         3   benchmark                  -                 -n long"
  "native         2   table                      -"
  "native         2   table-args                 -                 -n -t"
  "native         1   benchmark                  -                 -n long"
  # -t1 is no option of revision 3's: the default run, warm-up and all.
  "small          3   small                      -                 -n"
  "small          3   small-ignores-unknown-arg  -                 -t1"
  "small          3   small-first-arg            -                 -n -t"
  "small          1   small                      -"
  "small          1   small-ignores-args         -                 -n"
  "small          1   small-ignores-t            -                 -t"
  "qemu           3   qemu                       -                 -n"
  "qemu           3   qemu-selftest              -                 -t"
  "qemu           2   qemu                       -"
  "qemu           1   qemu                       -"
  # Revision 2, which prints the table only, enters no kernel.
  "entries        3   entries                    -                 -n"
  "entries        2   entries                    -"
  "entries        1   entries                    -"
  # The programs without the TBM method say "TBM supported" and leave it at that.
  "tbm            3   tbm-selftest               every             -t"
  "tbm            2   tbm-table                  every"
  "tbm-tiny       3   tbm-tiny                   with-tbm          -n"
  "tbm-tiny       1   tbm-tiny                   every"
  "tbm-small      3   tbm-small                  with-tbm          -n"
  "tbm-small      1   tbm-small                  with-tbm"
  "wine           3   selftest                   -                 -t"
  "wine           2   table                      -"
  "wine           2   table-args                 -                 -n -t"
  "wine-tbm       3   tbm-selftest               ABM+BMI+TBM/TBM   -t"
  "wine-tbm       2   tbm-table                  ABM+BMI+TBM/TBM"
  "wine-tbm-tiny  3   tbm-tiny                   ABM+BMI+TBM       -n"
  "wine-tbm-tiny  1   tbm-tiny                   ABM+BMI+TBM"
)
set(korvel_flags_every "ABM+BMI+TBM/BMI+TBM/ABM+TBM/TBM/ABM+BMI/BMI/ABM/none")
set(korvel_flags_with-tbm "ABM+BMI+TBM/BMI+TBM/ABM+TBM/TBM")

# The checks of the table's ENVIRONMENT for a program of revision REV, named PREFIX then
# the table's CHECK: `ARGS` is the check up to the program's arguments (korvel_check);
# OBJDUMP goes to korvel_check.
function(korvel_runs environment prefix rev)
  cmake_parse_arguments(k "" "OBJDUMP" "ARGS" ${ARGN})
  set(objdump "")
  if(k_OBJDUMP)
    set(objdump OBJDUMP "${k_OBJDUMP}")
  endif()
  foreach(line IN LISTS korvel_matrix)
    separate_arguments(f UNIX_COMMAND "${line}")
    list(POP_FRONT f where r check emulated)
    if(NOT where STREQUAL environment OR NOT r EQUAL rev)
      continue()
    endif()
    set(more "")
    set(long "")
    foreach(a IN LISTS f)
      if(a STREQUAL "long")
        set(long LONG)
      else()
        list(APPEND more "--arg=${a}")
      endif()
    endforeach()
    if(NOT emulated STREQUAL "-")
      if(DEFINED korvel_flags_${emulated})
        set(emulated "${korvel_flags_${emulated}}")
      endif()
      list(APPEND more --emulate ${emulated})
    endif()
    korvel_check(${prefix}${check} ${long} ${objdump} ARGS ${k_ARGS} ${more})
  endforeach()
endfunction()

# The rows of cmake/programs.cmake that this tree builds.
set(korvel_rows "")
foreach(row IN LISTS KORVEL_DELIVERABLES)
  korvel_row("${row}" r)
  if(r_id IN_LIST requested)
    list(APPEND korvel_rows "${row}")
  endif()
endforeach()

# The row's variables (korvel_row's r_*), its file name r_name, and where its programs
# are under ROOT, each name ending in EXT (.exe for Windows): prog at full size, small and
# tiny the variants.
macro(korvel_row_programs row root ext)
  korvel_row("${row}" r)
  get_filename_component(r_name "${r_path}" NAME)
  set(prog "${root}/${r_path}${ext}")
  set(small "${root}/small/${r_id}/${r_name}${ext}")
  set(tiny "${root}/tiny/${r_id}/${r_name}${ext}")
endmacro()

# The compiler that builds the native programs of ROLE, whose macros give the report's
# first line.
function(korvel_native_cxx out role)
  if(role STREQUAL "ms")
    set(${out} "${CMAKE_CXX_COMPILER}" PARENT_SCOPE)
  else()
    set(${out} "${KORVEL_INTEL_ROLE_CXX}" PARENT_SCOPE)
  endif()
endfunction()
