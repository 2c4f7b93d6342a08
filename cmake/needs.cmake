# What a full check needs on a Debian machine, for the CI script and for
# whoever sets one up: cmake -P cmake/needs.cmake prints, one a line, every
# target of cmake/targets.cmake ("target NAME"), every Debian architecture
# besides the machine's own whose packages are needed ("architecture ARCH"),
# and every Debian package ("package NAME"). It stops if the table has no
# target.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
# A script has no CMAKE_HOST_SYSTEM_PROCESSOR, which names the compiler that
# needs no triple.
cmake_host_system_information(RESULT CMAKE_HOST_SYSTEM_PROCESSOR QUERY OS_PLATFORM)
# dpkg-architecture names the architecture of each musl-dev.
keldrim_need(dpkg-architecture dpkg-dev)

# What every build, test and check needs besides what each target needs.
set(packages
    cmake g++ libgtest-dev googletest python3 valgrind binutils groff-base
    clang libclang-rt-14-dev clang-tidy clang-format cppcheck
    dpkg-dev gzip zip unzip lintian devscripts man-db git
    chromium chromium-driver python3-selenium firefox-esr webkit2gtk-driver
    xvfb default-jre-headless p7zip-full zstd lzip xz-utils bzip2)
set(names "")
foreach(row IN LISTS keldrim_targets)
  keldrim_target("${row}")
  list(APPEND names ${keldrim_name})
  keldrim_target_needs()
  list(APPEND packages ${keldrim_packages})
  # dpkg-shlibdeps finds what a package's program needs in the package
  # database.
  if(keldrim_download STREQUAL deb)
    list(APPEND packages libc6:${keldrim_name})
  endif()
endforeach()
if(NOT names)
  message(FATAL_ERROR "cmake/targets.cmake lists no target")
endif()
list(REMOVE_DUPLICATES packages)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE host OUTPUT_STRIP_TRAILING_WHITESPACE)
set(architectures ${packages})
list(FILTER architectures INCLUDE REGEX ":")
list(TRANSFORM architectures REPLACE ".*:" "")
list(REMOVE_DUPLICATES architectures)
list(REMOVE_ITEM architectures ${host})

set(lines ${names})
list(TRANSFORM lines PREPEND "target ")
foreach(kind IN ITEMS architecture package)
  set(each ${${kind}s})
  list(TRANSFORM each PREPEND "${kind} ")
  list(APPEND lines ${each})
endforeach()
list(JOIN lines "\n" lines)
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${lines}")
