# cmake -DPROGRAM=P -DOBJDUMP=O -DCXX=C [-DCXX_TARGET=T] -P rundlls.cmake
# Copies the DLLs that the Windows program P imports, and those that they import in turn,
# from the compiler's library folders into P's folder, so that the folder runs as it is
# (under Wine without WINEPATH, or copied whole to a Windows machine). The imports are
# read from the program itself; a DLL the compiler does not have (KERNEL32, msvcrt) is
# the system's and stays where it is.
cmake_policy(VERSION 3.25)
get_filename_component(dir "${PROGRAM}" DIRECTORY)
set(ask "${CXX}")
if(CXX_TARGET)
  list(APPEND ask "--target=${CXX_TARGET}")
endif()
set(todo "${PROGRAM}")
set(seen "")
while(todo)
  list(POP_FRONT todo file)
  execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${file} failed (${rc})")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
  foreach(line IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" key)
    if(key IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${key}")
    execute_process(COMMAND ${ask} "-print-file-name=${dll}"
      OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    # The compiler answers with the bare name when it has no such file.
    if(rc EQUAL 0 AND IS_ABSOLUTE "${found}" AND EXISTS "${found}")
      file(COPY_FILE "${found}" "${dir}/${dll}" ONLY_IF_DIFFERENT)
      list(APPEND todo "${found}")
    endif()
  endforeach()
endwhile()
