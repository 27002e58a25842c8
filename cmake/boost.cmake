# Boost's headers: boost::dynamic_bitset is the one part of Boost korvel uses, header-only
# and the same on every target. KORVEL_BOOST_ROOT is the folder that holds boost/.
#
# Each platform gets Boost its own way, and CMake's usual means of pointing at it are read
# before the system's own headers: BOOST_ROOT (or BOOST_INCLUDEDIR), as a variable or in
# the environment, for an unpacked or installed copy; CMAKE_PREFIX_PATH; the installed tree
# of a vcpkg toolchain, which puts itself on CMAKE_PREFIX_PATH (vcpkg.json names the port).
# A sub-build is handed the folder its main tree found and searches no further.
set(hints "")
foreach(root "${BOOST_ROOT}" "$ENV{BOOST_ROOT}")
  if(root)
    file(TO_CMAKE_PATH "${root}" root)
    # An unpacked release has boost/ at its top, an installed one below include/, and
    # Boost's own installer on Windows below include/boost-1_NN/.
    file(GLOB versioned LIST_DIRECTORIES true "${root}/include/boost-*")
    list(APPEND hints "${root}" "${root}/include" ${versioned})
  endif()
endforeach()
foreach(dir "${BOOST_INCLUDEDIR}" "$ENV{BOOST_INCLUDEDIR}")
  if(dir)
    file(TO_CMAKE_PATH "${dir}" dir)
    list(APPEND hints "${dir}")
  endif()
endforeach()
# NO_CMAKE_FIND_ROOT_PATH: a cross build's toolchain roots the search in the target's
# sysroot, which has no Boost; the headers are the host's.
find_path(KORVEL_BOOST_ROOT boost/dynamic_bitset.hpp HINTS ${hints} PATHS /usr/include
  NO_CMAKE_FIND_ROOT_PATH DOC "the folder that holds boost/dynamic_bitset.hpp")
if(NOT KORVEL_BOOST_ROOT)
  if(CMAKE_HOST_WIN32)
    set(how "get Boost through vcpkg (vcpkg.json names the port: with VCPKG_ROOT set, as "
      "Visual Studio's Developer Command Prompt sets it, the windows-* presets use vcpkg's "
      "toolchain, which installs it), or unpack a Boost release and configure again with "
      "-DBOOST_ROOT=<its folder>")
  elseif(EXISTS /etc/debian_version)
    set(how "install Debian's package libboost-dev (./run and ./test do), or configure "
      "again with -DBOOST_ROOT=<a folder holding boost/>")
  else()
    set(how "install your system's Boost headers, or configure again with "
      "-DBOOST_ROOT=<a folder holding boost/>")
  endif()
  string(JOIN "" how ${how})
  message(FATAL_ERROR "boost/dynamic_bitset.hpp not found: ${how}.")
endif()
message(STATUS "Boost's headers: ${KORVEL_BOOST_ROOT}")

if(CMAKE_CROSSCOMPILING)
  # A cross build reaches the headers through a folder of their own, so that the host's
  # /usr/include, with its C library, stays off the target's include path.
  set(KORVEL_BOOST_INCLUDE "${CMAKE_BINARY_DIR}/boost-include")
  file(MAKE_DIRECTORY "${KORVEL_BOOST_INCLUDE}")
  file(REMOVE "${KORVEL_BOOST_INCLUDE}/boost")
  file(CREATE_LINK "${KORVEL_BOOST_ROOT}/boost" "${KORVEL_BOOST_INCLUDE}/boost" SYMBOLIC)
else()
  # Natively the folder is used as it is: no link, which Windows allows only to
  # administrators and in developer mode. The system's own include folder is left off
  # the command line by CMake, which knows it as the compiler's.
  set(KORVEL_BOOST_INCLUDE "${KORVEL_BOOST_ROOT}")
endif()
include_directories(SYSTEM "${KORVEL_BOOST_INCLUDE}")
