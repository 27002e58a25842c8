# The checks of the built programs, one group per kind of run. Every program that this
# tree builds (`requested`) is checked natively, in its small variant also under the
# QEMU processor models it can run on, under the TBM emulation (tests/tbmgdb.py), and as
# a Windows program under Wine.

find_program(KORVEL_MINGW_CXX NAMES x86_64-w64-mingw32-g++)
find_program(KORVEL_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump)

# The QEMU models, each standing for one combination of ABM and BMI (none, ABM only, BMI
# only, both); the AVX builds only run on the models with AVX.
set(models_noavx "Nehalem,+rdtscp/Opteron_G5/Nehalem,+bmi1,+rdtscp/Haswell")
set(models_avx "Opteron_G5/Haswell,-abm/Haswell")

# Flag sets for the TBM emulation: every combination of ABM, BMI and TBM, and those with
# TBM. Each BLSFILL costs a debugger stop, so a benchmark with the TBM method runs in its
# tiny build, and under Wine in one combination.
set(flags_all "ABM+BMI+TBM/BMI+TBM/ABM+TBM/TBM/ABM+BMI/BMI/ABM/none")
set(flags_tbm "ABM+BMI+TBM/BMI+TBM/ABM+TBM/TBM")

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

  if(KORVEL_SMALL)
    if(r_rev EQUAL 3)
      korvel_check(${r_id}.small ARGS ${out_small} --arg=-n)
      korvel_check(${r_id}.small-warmup ARGS ${out_small} --arg=-t1)
      korvel_check(${r_id}.small-first-arg ARGS ${out_small} --arg=-n --arg=-t)
    elseif(r_rev EQUAL 1)
      korvel_check(${r_id}.small ARGS ${out_small})
      korvel_check(${r_id}.small-ignores-args ARGS ${out_small} --arg=-n)
      korvel_check(${r_id}.small-ignores-t ARGS ${out_small} --arg=-t)
    endif()
    if(KORVEL_QEMU)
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
  endif()

  # As on a processor with TBM (and with or without ABM and BMI). The programs without
  # the TBM method say "TBM supported" and leave it at that.
  if(KORVEL_GDB)
    if(r_rev EQUAL 3)
      korvel_check(${r_id}.tbm-selftest ARGS ${out} --arg=-t --emulate ${flags_all})
    elseif(r_rev EQUAL 2)
      korvel_check(${r_id}.tbm-table ARGS ${out} --emulate ${flags_all})
    endif()
    set(bench_args "")
    if(r_rev EQUAL 3)
      set(bench_args --arg=-n)
    endif()
    if(r_tbm AND KORVEL_TINY AND NOT r_rev EQUAL 2)
      # Revision 1 has no self-test: its benchmark is the whole output, in every combination.
      if(r_rev EQUAL 1)
        set(f "${flags_all}")
      else()
        set(f "${flags_tbm}")
      endif()
      korvel_check(${r_id}.tbm-tiny ARGS output "${KORVEL_OUTPUT_DIR}/tiny/${r_id}/${name}"
        --id ${r_id} --cxx ${cxx} --count ${KORVEL_TINY_COUNT} ${bench_args} --emulate ${f})
    elseif(NOT r_tbm AND KORVEL_SMALL AND NOT r_rev EQUAL 2)
      # Nothing to carry out: the small build serves.
      korvel_check(${r_id}.tbm-small ARGS ${out_small} ${bench_args} --emulate ${flags_tbm})
    endif()
  endif()

  if(KORVEL_WINDOWS AND KORVEL_WINE AND KORVEL_MINGW_CXX)
    set(exe "${CMAKE_BINARY_DIR}/windows/${r_path}.exe")
    set(win output ${exe} --id ${r_id} --cxx ${KORVEL_MINGW_CXX} --windows --wine)
    if(r_rev EQUAL 3)
      korvel_check(${r_id}.windows-selftest ARGS ${win} --arg=-t)
    elseif(r_rev EQUAL 2)
      korvel_check(${r_id}.windows-table ARGS ${win})
    endif()
    if(KORVEL_SMALL AND NOT r_rev EQUAL 2)
      set(exe_small "${CMAKE_BINARY_DIR}/windows/small/${r_id}/${name}.exe")
      korvel_check(${r_id}.windows-small ARGS output ${exe_small} --id ${r_id}
        --cxx ${KORVEL_MINGW_CXX} --windows --wine --count ${KORVEL_SMALL_COUNT} --arg=-n)
    endif()
    if(KORVEL_GDB AND KORVEL_MINGW_OBJDUMP)
      set(emu --objdump ${KORVEL_MINGW_OBJDUMP} ${win} --emulate)
      if(r_rev EQUAL 3)
        korvel_check(${r_id}.windows-tbm-selftest ARGS ${emu} ABM+BMI+TBM/TBM --arg=-t)
      elseif(r_rev EQUAL 2)
        korvel_check(${r_id}.windows-tbm-table ARGS ${emu} ABM+BMI+TBM/TBM)
      endif()
      if(r_tbm AND KORVEL_TINY AND NOT r_rev EQUAL 2)
        korvel_check(${r_id}.windows-tbm-tiny ARGS --objdump ${KORVEL_MINGW_OBJDUMP} output
          "${CMAKE_BINARY_DIR}/windows/tiny/${r_id}/${name}.exe" --id ${r_id}
          --cxx ${KORVEL_MINGW_CXX} --windows --wine --count ${KORVEL_TINY_COUNT} ${bench_args}
          --emulate ABM+BMI+TBM)
      endif()
    endif()
    if(KORVEL_MINGW_OBJDUMP)
      korvel_check(${r_id}.windows-disasm ARGS --objdump ${KORVEL_MINGW_OBJDUMP}
        disasm ${exe} --id ${r_id})
    endif()
  endif()
endforeach()

if("korvel-MSAVX" IN_LIST requested)
  set(prog "${KORVEL_OUTPUT_DIR}/korvel-MSAVX")
  # A failure the program meets is reported, never taken for a result.
  foreach(kind full memory stack)
    korvel_check(korvel-MSAVX.fault-${kind} ARGS fault ${prog} --kind ${kind})
  endforeach()
  # A soft stack limit below the 2 MiB bitset is raised, and the whole run goes through.
  korvel_check(korvel-MSAVX.benchmark-small-stack LONG ARGS output ${prog} --id korvel-MSAVX
    --cxx ${CMAKE_CXX_COMPILER} --arg=-n "--limits=ulimit -S -s 1024")
  if(KORVEL_WINDOWS AND KORVEL_WINE AND KORVEL_MINGW_CXX)
    korvel_check(korvel-MSAVX.windows-benchmark LONG ARGS output
      "${CMAKE_BINARY_DIR}/windows/korvel-MSAVX.exe" --id korvel-MSAVX
      --cxx ${KORVEL_MINGW_CXX} --windows --wine --arg=-n)
  endif()
endif()
