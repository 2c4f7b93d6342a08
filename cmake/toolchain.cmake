# The toolchain file of every target in cmake/targets.cmake. KELDRIM_TARGET,
# on the command line or in the environment, names the target.
if(NOT KELDRIM_TARGET)
  set(KELDRIM_TARGET $ENV{KELDRIM_TARGET})
endif()
# The compiler checks read this file again, in projects of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELDRIM_TARGET)
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
keldrim_find_target("${KELDRIM_TARGET}")

keldrim_need_target()
if(keldrim_compiler STREQUAL emcc)
  include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
  return()
endif()

string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${keldrim_compiler})
if(keldrim_compiler MATCHES "mingw32$")
  set(CMAKE_SYSTEM_NAME Windows)
  set(CMAKE_RC_COMPILER ${keldrim_compiler}-windres)
else()
  set(CMAKE_SYSTEM_NAME Linux)
endif()
set(CMAKE_CXX_COMPILER ${keldrim_cxx})
if(NOT keldrim_libc STREQUAL "-")
  # musl-dev's wrapper runs the cross compiler with musl's headers, start
  # files and library in place of the compiler's C library. The program
  # includes C headers only, so it needs no C++ library, and links
  # statically: the binary needs nothing of the system that runs it.
  set(CMAKE_CXX_COMPILER ${keldrim_libc}-gcc)
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
  # CMake would look for the binary tools under the wrapper's prefix.
  foreach(tool IN ITEMS AR RANLIB STRIP)
    string(TOLOWER ${tool} name)
    set(CMAKE_${tool} ${keldrim_compiler}-${name})
  endforeach()
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${keldrim_compiler})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GoogleTest needs the C++ library, which a build against musl lacks; on
# Windows it would list the tests by running each test program under Wine
# as it is built. The end-to-end tests run on both.
if(NOT keldrim_libc STREQUAL "-" OR CMAKE_SYSTEM_NAME STREQUAL Windows)
  set(KELDRIM_UNIT_TESTS OFF CACHE BOOL "Build the unit tests, which need GoogleTest")
endif()

set(CMAKE_CROSSCOMPILING_EMULATOR ${keldrim_emulator})
