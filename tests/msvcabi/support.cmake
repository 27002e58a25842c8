# Read by the test toolchain (toolchain.cmake) right after project(): every program of
# this tree links the pieces of the run time that no library here provides.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/flags.cmake")
korvel_flags(eh support_eh)
korvel_flags(release support_release)
korvel_flags(warnings support_warnings)
add_library(korvel-msvcabi-support STATIC
  "${CMAKE_CURRENT_LIST_DIR}/start.cpp" "${CMAKE_CURRENT_LIST_DIR}/cxxrt.cpp")
target_compile_options(korvel-msvcabi-support PRIVATE ${support_eh} ${support_release} ${support_warnings})
set_target_properties(korvel-msvcabi-support PROPERTIES MSVC_RUNTIME_LIBRARY MultiThreadedDLL)
link_libraries(korvel-msvcabi-support)
