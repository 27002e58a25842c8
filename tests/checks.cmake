# The checks of the built programs, one group per kind of run. Every program that this
# tree builds (`requested`) is checked natively, in its small variant also under the
# QEMU processor models it can run on, under the TBM emulation (tests/tbmgdb.py), and as
# a Windows program under Wine. The tools are required (tests/CMakeLists.txt): no check
# here depends on whether one was found, and korvel_check registers the checks of a
# group left out with KORVEL_SKIP_CHECKS as skipped.

# The compilers of the Windows programs, as cmake/mingw.cmake (Microsoft role) and
# cmake/mingw-clang.cmake (Intel role) name them.
find_program(KORVEL_MINGW_CXX NAMES x86_64-w64-mingw32-g++)
find_program(KORVEL_MINGW_CLANG NAMES clang++-19)
set(KORVEL_MINGW_TARGET x86_64-w64-mingw32)
set(windows_checks ${KORVEL_WINDOWS})
# The MSVC-ABI programs (tests/msvcabi/toolchain.cmake); their report names the _MSC_VER
# that this Clang plays.
set(msvc_checks ${KORVEL_MSVC_ABI})
if(msvc_checks)
  find_program(KORVEL_MSVC_CLANG NAMES clang++-19 REQUIRED)
endif()
# Both read Windows programs with this objdump.
if(windows_checks OR msvc_checks)
  korvel_need(KORVEL_MINGW_OBJDUMP windows binutils-mingw-w64-x86-64 x86_64-w64-mingw32-objdump)
endif()

# The runs of a small variant, natively and under Wine alike: NAME, the revision, then
# the output check's command up to the program's arguments.
function(korvel_small_runs name rev)
  if(rev EQUAL 3)
    korvel_check(${name} ARGS ${ARGN} --arg=-n)
    korvel_check(${name}-warmup ARGS ${ARGN} --arg=-t1)
    korvel_check(${name}-first-arg ARGS ${ARGN} --arg=-n --arg=-t)
  elseif(rev EQUAL 1)
    korvel_check(${name} ARGS ${ARGN})
    korvel_check(${name}-ignores-args ARGS ${ARGN} --arg=-n)
    korvel_check(${name}-ignores-t ARGS ${ARGN} --arg=-t)
  endif()
endfunction()

# The QEMU models, each standing for one combination of ABM and BMI (none, ABM only, BMI
# only, both); the AVX builds only run on the models with AVX.
set(models_noavx "Nehalem,+rdtscp/Opteron_G5/Nehalem,+bmi1,+rdtscp/Haswell")
set(models_avx "Opteron_G5/Haswell,-abm/Haswell")

# Flag sets for the TBM emulation: every combination of ABM, BMI and TBM, and those with
# TBM. Each BLSFILL costs a debugger stop, so a benchmark with the TBM method runs in its
# tiny build, and under Wine in one combination.
set(flags_all "ABM+BMI+TBM/BMI+TBM/ABM+TBM/TBM/ABM+BMI/BMI/ABM/none")
set(flags_tbm "ABM+BMI+TBM/BMI+TBM/ABM+TBM/TBM")

# The checks of one set of Windows programs, run under Wine: SET prefixes the checks
# names (${r_id}.SET-selftest, ...), DIR holds the set's programs, CXX is the compiler
# command whose macros give the report's first line; OUTPUT and DISASM are more options for
# the output and the disassembly checks. Reads the row's r_* variables.
function(korvel_windows_checks set dir cxx)
  cmake_parse_arguments(w "" "" "OUTPUT;DISASM" ${ARGN})
  get_filename_component(name "${r_path}" NAME)
  set(exe "${dir}/${r_path}.exe")
  set(win output ${exe} --id ${r_id} --cxx ${cxx} --windows --wine ${w_OUTPUT})
  set(bench_args "")
  if(r_rev EQUAL 3)
    set(bench_args --arg=-n)
  endif()
  if(r_rev EQUAL 3)
    korvel_check(${r_id}.${set}-selftest ARGS ${win} --arg=-t)
  elseif(r_rev EQUAL 2)
    korvel_check(${r_id}.${set}-table ARGS ${win})
    korvel_check(${r_id}.${set}-table-args ARGS ${win} --arg=-n --arg=-t)
  endif()
  if(KORVEL_SMALL_VARIANTS)
    set(exe_small "${dir}/small/${r_id}/${name}.exe")
    korvel_small_runs(${r_id}.${set}-small ${r_rev} output ${exe_small} --id ${r_id}
      --cxx ${cxx} --windows --wine --count ${KORVEL_SMALL_COUNT} ${w_OUTPUT})
  endif()
  set(emu --objdump ${KORVEL_MINGW_OBJDUMP} ${win} --emulate)
  if(r_rev EQUAL 3)
    korvel_check(${r_id}.${set}-tbm-selftest ARGS ${emu} ABM+BMI+TBM/TBM --arg=-t)
  elseif(r_rev EQUAL 2)
    korvel_check(${r_id}.${set}-tbm-table ARGS ${emu} ABM+BMI+TBM/TBM)
  endif()
  if(r_tbm AND KORVEL_TINY_VARIANTS AND NOT r_rev EQUAL 2)
    korvel_check(${r_id}.${set}-tbm-tiny ARGS --objdump ${KORVEL_MINGW_OBJDUMP} output
      "${dir}/tiny/${r_id}/${name}.exe" --id ${r_id} --cxx ${cxx} --windows --wine
      --count ${KORVEL_TINY_COUNT} ${bench_args} --emulate ABM+BMI+TBM ${w_OUTPUT})
  endif()
  korvel_check(${r_id}.${set}-disasm ARGS --objdump ${KORVEL_MINGW_OBJDUMP}
    disasm ${exe} --id ${r_id} ${w_DISASM})
endfunction()

foreach(row IN LISTS KORVEL_DELIVERABLES)
  korvel_row("${row}" r)
  if(NOT r_id IN_LIST requested)
    continue()
  endif()
  if(r_role STREQUAL "ms")
    set(cxx "${CMAKE_CXX_COMPILER}")
  else()
    set(cxx "${KORVEL_INTEL_ROLE_CXX}")
  endif()
  get_filename_component(name "${r_path}" NAME)
  set(prog "${KORVEL_OUTPUT_DIR}/${r_path}")
  set(small "${KORVEL_OUTPUT_DIR}/small/${r_id}/${name}")
  set(out output ${prog} --id ${r_id} --cxx ${cxx})
  set(out_small output ${small} --id ${r_id} --cxx ${cxx} --count ${KORVEL_SMALL_COUNT})

  # Natively, at full size: the self-test table and the code of every kernel at once; the
  # whole benchmark runs, which take minutes, in the long group.
  if(r_rev EQUAL 3)
    korvel_check(${r_id}.selftest ARGS ${out} --arg=-t)
    korvel_check(${r_id}.benchmark LONG ARGS ${out} --arg=-n)
  elseif(r_rev EQUAL 2)
    korvel_check(${r_id}.table ARGS ${out})
    korvel_check(${r_id}.table-args ARGS ${out} --arg=-n --arg=-t)
  else()
    korvel_check(${r_id}.benchmark LONG ARGS ${out} --arg=-n)
  endif()
  korvel_check(${r_id}.disasm ARGS disasm ${prog} --id ${r_id})

  if(KORVEL_SMALL_VARIANTS)
    # The kernel each result line's 100 calls entered, read from the running program;
    # revision 2, which prints the table only, enters none.
    if(r_rev EQUAL 3)
      korvel_check(${r_id}.entries ARGS entries ${small} --id ${r_id} --gdb ${KORVEL_GDB}
        --arg=-n)
    else()
      korvel_check(${r_id}.entries ARGS entries ${small} --id ${r_id} --gdb ${KORVEL_GDB})
    endif()
    korvel_small_runs(${r_id}.small ${r_rev} ${out_small})
    if(r_avx)
      set(models "${models_avx}")
      korvel_check(${r_id}.needs-avx ARGS refuse ${prog} --cpu Nehalem --needs AVX)
    else()
      set(models "${models_noavx}")
      korvel_check(${r_id}.needs-popcnt ARGS refuse ${small} --cpu qemu64 --needs POPCNT)
      if(NOT r_rev EQUAL 2)
        korvel_check(${r_id}.needs-rdtscp ARGS refuse ${small} --cpu Nehalem --needs RDTSCP
          --after-header)
      endif()
    endif()
    if(r_rev EQUAL 3)
      korvel_check(${r_id}.qemu ARGS ${out_small} --cpu ${models} --arg=-n)
      korvel_check(${r_id}.qemu-selftest ARGS ${out_small} --cpu ${models} --arg=-t)
    else()
      korvel_check(${r_id}.qemu ARGS ${out_small} --cpu ${models})
    endif()
  endif()

  # As on a processor with TBM (and with or without ABM and BMI). The programs without
  # the TBM method say "TBM supported" and leave it at that.
  if(r_rev EQUAL 3)
    korvel_check(${r_id}.tbm-selftest ARGS ${out} --arg=-t --emulate ${flags_all})
  elseif(r_rev EQUAL 2)
    korvel_check(${r_id}.tbm-table ARGS ${out} --emulate ${flags_all})
  endif()
  set(bench_args "")
  if(r_rev EQUAL 3)
    set(bench_args --arg=-n)
  endif()
  if(r_tbm AND KORVEL_TINY_VARIANTS AND NOT r_rev EQUAL 2)
    # Revision 1 has no self-test: its benchmark is the whole output, in every combination.
    if(r_rev EQUAL 1)
      set(f "${flags_all}")
    else()
      set(f "${flags_tbm}")
    endif()
    korvel_check(${r_id}.tbm-tiny ARGS output "${KORVEL_OUTPUT_DIR}/tiny/${r_id}/${name}"
      --id ${r_id} --cxx ${cxx} --count ${KORVEL_TINY_COUNT} ${bench_args} --emulate ${f})
  elseif(NOT r_tbm AND KORVEL_SMALL_VARIANTS AND NOT r_rev EQUAL 2)
    # Nothing to carry out: the small build serves.
    korvel_check(${r_id}.tbm-small ARGS ${out_small} ${bench_args} --emulate ${flags_tbm})
  endif()

  # The Windows programs, each built by its role's compiler, run under Wine without
  # WINEPATH: a shared-run-time program starts only with its DLLs beside it.
  if(windows_checks)
    if(r_role STREQUAL "ms")
      set(wcxx "${KORVEL_MINGW_CXX}")
    else()
      set(wcxx "${KORVEL_MINGW_CLANG} --target=${KORVEL_MINGW_TARGET}")
    endif()
    korvel_windows_checks(windows "${CMAKE_BINARY_DIR}/windows" "${wcxx}")
  endif()

  # The same programs built by Clang in Microsoft mode for the MSVC ABI, with Wine's
  # run time (tests/msvcabi): as clang-cl builds them, they get every check of Clang's
  # machine code; with the intrinsics forced, only what holds whatever compiles those.
  # Clang in that mode unrolls the word loop of the float conversions whole and parks
  # vector registers on the stack: reported by the check, not failed.
  if(msvc_checks)
    set(mcxx "${KORVEL_MSVC_CLANG} --target=x86_64-pc-windows-msvc")
    korvel_windows_checks(msvc "${CMAKE_BINARY_DIR}/msvc" "${mcxx}" OUTPUT --shared-runtime
      DISASM --allow-spills runfloat,rundouble,runfloat_bmi)
    # Clang, taking the intrinsics for plain operations, computes runpopcnt_tbm's
    # popcount of BLSFILL(v) ^ v as a count of trailing zeros: no BLSFILL runs there.
    korvel_windows_checks(msvci "${CMAKE_BINARY_DIR}/msvc-intrinsics" "${mcxx}"
      OUTPUT --shared-runtime --blsfill-folded DISASM --intrinsics)
  endif()
endforeach()

if("korvel-MSAVX" IN_LIST requested)
  set(prog "${KORVEL_OUTPUT_DIR}/korvel-MSAVX")
  # A failure the program meets is reported, never taken for a result.
  foreach(kind full memory stack)
    korvel_check(korvel-MSAVX.fault-${kind} ARGS fault ${prog} --kind ${kind})
  endforeach()
  # An exception out of a kernel: the library cannot allocate runboostsetandget's blocks.
  if(TARGET korvel-failnew)
    korvel_check(korvel-MSAVX.fault-bad-alloc ARGS fault $<TARGET_FILE:korvel-failnew>
      --kind bad-alloc)
  endif()
  # A soft stack limit below the 2 MiB bitset is raised, and the whole run goes through.
  korvel_check(korvel-MSAVX.benchmark-small-stack LONG ARGS output ${prog} --id korvel-MSAVX
    --cxx ${CMAKE_CXX_COMPILER} --arg=-n "--limits=ulimit -S -s 1024")
  if(windows_checks)
    # Started on two processors that exclude processor 0, it pins itself to the lower.
    korvel_check(korvel-MSAVX.windows-pin ARGS pin
      "${CMAKE_BINARY_DIR}/windows/korvel-MSAVX.exe" --wine)
    # Two processors of its own to start the program on.
    set_tests_properties(korvel-MSAVX.windows-pin PROPERTIES SKIP_RETURN_CODE 77
      RESOURCE_GROUPS "2,cpus:1")
    korvel_check(korvel-MSAVX.windows-benchmark LONG ARGS output
      "${CMAKE_BINARY_DIR}/windows/korvel-MSAVX.exe" --id korvel-MSAVX
      --cxx ${KORVEL_MINGW_CXX} --windows --wine --arg=-n)
  endif()
endif()

# Under Wine only an unwritable standard output can be arranged: the stack reserve is
# linked into a Windows program, and a memory limit would stop Wine itself.
if(windows_checks)
  foreach(id korvel-MSAVX korvel-IntelAVX)
    if(id IN_LIST requested)
      korvel_check(${id}.windows-fault-full ARGS fault
        "${CMAKE_BINARY_DIR}/windows/${id}.exe" --kind full --wine)
    endif()
  endforeach()
endif()
