# Read by the test toolchain (toolchain.cmake) right after project(): every program of
# this tree links the pieces of the run time that no library here provides.
add_library(korvel-msvcabi-support STATIC
  "${CMAKE_CURRENT_LIST_DIR}/start.cpp" "${CMAKE_CURRENT_LIST_DIR}/cxxrt.cpp")
target_compile_options(korvel-msvcabi-support PRIVATE /EHsc /O2 /W4)
set_target_properties(korvel-msvcabi-support PROPERTIES MSVC_RUNTIME_LIBRARY MultiThreadedDLL)
link_libraries(korvel-msvcabi-support)
