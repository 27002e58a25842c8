# korvel_program(ID PATH REV ROLE DEBUG AVX STATIC STACK TBM COUNT EXTRA WARMUP)
# builds one korvel program from the sources with the settings of one row.

set(KORVEL_SOURCES
  driver/main.cpp driver/args.cpp driver/report.cpp driver/runlist.cpp driver/warmup.cpp
  measure/features.cpp measure/harness.cpp measure/avxguard.cpp
  lowbit/patterns.cpp lowbit/debruijn.cpp lowbit/kernels.cpp lowbit/selftest.cpp
  bitarray/setandget.cpp bitarray/alloc.cpp)
if(WIN32)
  list(APPEND KORVEL_SOURCES measure/os_windows.cpp)
else()
  list(APPEND KORVEL_SOURCES measure/os_linux.cpp)
endif()
list(TRANSFORM KORVEL_SOURCES PREPEND "${PROJECT_SOURCE_DIR}/")

if(WIN32)
  # Reads the imports of a shared-run-time program (cmake/rundlls.cmake).
  find_program(KORVEL_PE_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
endif()

# The AVX check must itself be free of AVX encodings (measure/avxguard.cpp says why);
# this comes after the target's -mavx on the command line and wins.
set_source_files_properties("${PROJECT_SOURCE_DIR}/measure/avxguard.cpp"
  PROPERTIES COMPILE_OPTIONS "-mno-avx")

# Flags every program gets, whatever its row says.
set(KORVEL_COMMON_OPTIONS -Wall -Wextra
  # The settings of driver/config.h and measure/platform.h are 0 or 1 and tested with #if:
  # a misspelt one must stop the build, not read as 0.
  -Wundef -Werror=undef
  # Loops start on a 64-byte boundary in every configuration: a one-cycle kernel loop that
  # straddles a fetch boundary runs at half speed, and where that happens would otherwise
  # depend on unrelated code elsewhere in the file.
  -falign-functions=64 -falign-loops=64)

function(korvel_program id path rev role debug avx static stack tbm count extra warmup)
  # Everything but main in a library of its own: the benchmark program in bench/ links
  # these very objects, so that it times the functions this program runs.
  set(code ${KORVEL_SOURCES})
  list(FILTER code EXCLUDE REGEX "/driver/main\\.cpp$")
  if(tbm)
    list(APPEND code "${PROJECT_SOURCE_DIR}/lowbit/tbm.cpp")
  endif()
  add_library(${id}-code OBJECT ${code})
  add_executable(${id} "${PROJECT_SOURCE_DIR}/driver/main.cpp")
  target_link_libraries(${id} PRIVATE ${id}-code)
  foreach(t ${id}-code ${id})
    target_include_directories(${t} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_compile_features(${t} PRIVATE cxx_std_17)
    target_compile_definitions(${t} PUBLIC
      KORVEL_REVISION=${rev} KORVEL_TBM=${tbm} KORVEL_COUNT=${count} KORVEL_EXTRA_RUN=${extra}
      KORVEL_DEBUG=${debug} KORVEL_STATIC_RT=${static} KORVEL_AVX=${avx}
      KORVEL_WARMUP=${warmup}LL)
    target_compile_options(${t} PRIVATE ${KORVEL_COMMON_OPTIONS})
    if(KORVEL_WERROR)
      target_compile_options(${t} PRIVATE -Werror)
    endif()
    if(debug)
      target_compile_options(${t} PUBLIC -O0 -g)
      target_compile_definitions(${t} PUBLIC _GLIBCXX_ASSERTIONS)
    else()
      target_compile_options(${t} PUBLIC -O2)
      target_compile_definitions(${t} PUBLIC NDEBUG)
    endif()
    if(avx)
      target_compile_options(${t} PUBLIC -mavx)
    endif()
  endforeach()
  if(static)
    target_link_options(${id} PRIVATE -static)
  endif()
  if(WIN32)
    math(EXPR reserve "${stack} * 1048576")
    target_link_options(${id} PRIVATE "-Wl,--stack,${reserve}")
    if(NOT static)
      # The run-time DLLs beside the program: Windows, and Wine, look for them there.
      add_custom_command(TARGET ${id} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${id}>"
          "-DOBJDUMP=${KORVEL_PE_OBJDUMP}" "-DCXX=${CMAKE_CXX_COMPILER}"
          "-DCXX_TARGET=${CMAKE_CXX_COMPILER_TARGET}" -P "${PROJECT_SOURCE_DIR}/cmake/rundlls.cmake"
        VERBATIM)
    endif()
  endif()
  get_filename_component(dir "${KORVEL_OUTPUT_DIR}/${path}" DIRECTORY)
  get_filename_component(name "${path}" NAME)
  set_target_properties(${id} PROPERTIES OUTPUT_NAME "${name}" RUNTIME_OUTPUT_DIRECTORY "${dir}")
endfunction()

# Splits a row of cmake/programs.cmake into variables prefixed with `out`.
macro(korvel_row row out)
  string(REPLACE "|" ";" _f "${row}")
  list(GET _f 0 ${out}_id)
  list(GET _f 1 ${out}_path)
  list(GET _f 2 ${out}_rev)
  list(GET _f 3 ${out}_role)
  list(GET _f 4 ${out}_debug)
  list(GET _f 5 ${out}_avx)
  list(GET _f 6 ${out}_static)
  list(GET _f 7 ${out}_stack)
  list(GET _f 8 ${out}_tbm)
  list(GET _f 9 ${out}_count)
  list(GET _f 10 ${out}_extra)
endmacro()
