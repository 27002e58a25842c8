# korvel_row(ROW OUT) reads a row of cmake/programs.cmake into OUT_<column>;
# korvel_variants(OUT) lists the builds this tree makes of the row read into r_;
# korvel_program(VARIANT) builds one of them from the sources with the row's settings.

set(KORVEL_SOURCES
  driver/main.cpp driver/args.cpp driver/report.cpp driver/runlist.cpp driver/warmup.cpp
  measure/features.cpp measure/harness.cpp measure/avxguard.cpp
  lowbit/patterns.cpp lowbit/tables.cpp lowbit/kernels.cpp lowbit/selftest.cpp
  bitarray/setandget.cpp bitarray/alloc.cpp)
if(WIN32)
  list(APPEND KORVEL_SOURCES measure/os_windows.cpp)
else()
  list(APPEND KORVEL_SOURCES measure/os_linux.cpp)
endif()
list(TRANSFORM KORVEL_SOURCES PREPEND "${PROJECT_SOURCE_DIR}/")

if(WIN32 AND NOT KORVEL_MS_CLI)
  # Reads the imports of a shared-run-time program (cmake/rundlls.cmake).
  find_program(KORVEL_PE_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
endif()

# Options every program gets, whatever its row says (cmake/flags.cmake).
korvel_flags(warnings w)
korvel_flags(undef u)
korvel_flags(eh e)
korvel_flags(align a)
set(KORVEL_COMMON_OPTIONS ${w} ${u} ${e} ${a})

# Splits a row of cmake/programs.cmake into variables named after its columns, prefixed
# with `out`: r_id, r_path, ...
macro(korvel_row row out)
  string(REPLACE "|" ";" _f "${row}")
  list(LENGTH _f _n)
  list(LENGTH KORVEL_ROW_COLUMNS _want)
  if(NOT _n EQUAL _want)
    message(FATAL_ERROR "cmake/programs.cmake: row ${row} has ${_n} columns, want ${_want}")
  endif()
  foreach(_c IN LISTS KORVEL_ROW_COLUMNS)
    list(POP_FRONT _f ${out}_${_c})
  endforeach()
endmacro()

# The builds of the row in r_: "deliverable" itself, and the test builds the tree asks for
# (cmake/programs.cmake). Revision 2 measures nothing: its table needs no tiny build.
function(korvel_variants out)
  set(v deliverable)
  if(KORVEL_SMALL_VARIANTS)
    list(APPEND v small)
  endif()
  if(KORVEL_TINY_VARIANTS AND r_tbm AND NOT r_rev EQUAL 2)
    list(APPEND v tiny)
  endif()
  set(${out} ${v} PARENT_SCOPE)
endfunction()

# One program of the row in r_: the deliverable, or a test build (small, tiny) with that
# variant's element count and warm-up, named <id>-<variant> and landing in <variant>/<id>/.
function(korvel_program variant)
  if(variant STREQUAL "deliverable")
    set(id ${r_id})
    set(path ${r_path})
    set(count ${r_count})
    set(warmup ${KORVEL_WARMUP_ITERATIONS})
  else()
    string(TOUPPER "${variant}" v)
    set(id ${r_id}-${variant})
    get_filename_component(name "${r_path}" NAME)
    set(path ${variant}/${r_id}/${name})
    set(count ${KORVEL_${v}_COUNT})
    set(warmup ${KORVEL_${v}_WARMUP})
  endif()
  set(static ${r_static})
  if(KORVEL_SHARED_RUNTIME_ONLY)
    set(static 0)
  endif()
  # Everything but main and the AVX check in a library of its own: the benchmark program
  # in bench/ links these very objects, so that it times the functions this program runs.
  set(code ${KORVEL_SOURCES})
  list(FILTER code EXCLUDE REGEX "/driver/main\\.cpp$|/measure/avxguard\\.cpp$")
  add_library(${id}-code OBJECT ${code})
  # The AVX check must itself be free of AVX encodings (measure/avxguard.cpp says why):
  # compiled with the row's settings but without its AVX code generation.
  add_library(${id}-guard OBJECT "${PROJECT_SOURCE_DIR}/measure/avxguard.cpp")
  add_executable(${id} "${PROJECT_SOURCE_DIR}/driver/main.cpp")
  target_link_libraries(${id} PRIVATE ${id}-code ${id}-guard)
  korvel_flags(werror werror)
  korvel_flags(release release)
  korvel_flags(debug dbg)
  korvel_flags(debugdefs dbgdefs)
  korvel_flags(releasedefs reldefs)
  korvel_flags(avx avxflags)
  foreach(t ${id}-code ${id}-guard ${id})
    target_include_directories(${t} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_compile_features(${t} PRIVATE cxx_std_17)
    target_compile_definitions(${t} PUBLIC
      KORVEL_REVISION=${r_rev} KORVEL_TBM=${r_tbm} KORVEL_COUNT=${count}
      KORVEL_EXTRA_RUN=${r_extra} KORVEL_DEBUG=${r_debug} KORVEL_STATIC_RT=${static}
      KORVEL_AVX=${r_avx} KORVEL_WARMUP=${warmup}LL KORVEL_INTRINSICS=${KORVEL_USE_INTRINSICS})
    target_compile_options(${t} PRIVATE ${KORVEL_COMMON_OPTIONS})
    if(KORVEL_WERROR)
      target_compile_options(${t} PRIVATE ${werror})
    endif()
    if(r_debug)
      target_compile_options(${t} PUBLIC ${dbg})
      target_compile_definitions(${t} PUBLIC ${dbgdefs})
    else()
      target_compile_options(${t} PUBLIC ${release})
      target_compile_definitions(${t} PUBLIC ${reldefs})
    endif()
    if(r_avx AND NOT t STREQUAL "${id}-guard")
      target_compile_options(${t} PUBLIC ${avxflags})
    endif()
    # The Microsoft families' run-time library: static or DLL, release or debug
    # (/MT, /MTd, /MD, /MDd).
    set(rt MultiThreaded)
    if(r_debug)
      string(APPEND rt Debug)
    endif()
    if(NOT static)
      string(APPEND rt DLL)
    endif()
    set_target_properties(${t} PROPERTIES MSVC_RUNTIME_LIBRARY "${rt}")
  endforeach()
  if(static)
    korvel_flags(static s)
    target_link_options(${id} PRIVATE ${s})
  endif()
  if(r_debug)
    korvel_flags(debuglink dl)
    target_link_options(${id} PRIVATE ${dl})
  endif()
  if(WIN32)
    math(EXPR reserve "${r_stack} * 1048576")
    korvel_flags(stack st ${reserve})
    target_link_options(${id} PRIVATE ${st})
    if(NOT static AND NOT KORVEL_MS_CLI)
      # The run-time DLLs beside the program: Windows, and Wine, look for them there. The
      # Microsoft run time's DLLs are the system's (the Visual C++ redistributable).
      add_custom_command(TARGET ${id} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${id}>"
          "-DOBJDUMP=${KORVEL_PE_OBJDUMP}" "-DCXX=${CMAKE_CXX_COMPILER}"
          "-DCXX_TARGET=${CMAKE_CXX_COMPILER_TARGET}" -P "${PROJECT_SOURCE_DIR}/cmake/rundlls.cmake"
        VERBATIM)
    endif()
  endif()
  get_filename_component(dir "${KORVEL_OUTPUT_DIR}/${path}" DIRECTORY)
  get_filename_component(name "${path}" NAME)
  # One folder whatever the configuration: every configuration builds the program as its
  # row says, so the multi-configuration generators (Visual Studio's, Ninja Multi-Config)
  # would only put the same program into Debug/ or Release/ below it. A generator
  # expression keeps them from adding that folder.
  set_target_properties(${id} PROPERTIES OUTPUT_NAME "${name}"
    RUNTIME_OUTPUT_DIRECTORY "$<1:${dir}>")
endfunction()
