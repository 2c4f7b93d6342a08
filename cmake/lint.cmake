# Static analysis and formatting of every C++ file. clang-tidy (.clang-tidy)
# and cppcheck check each file as the build compiles it, with its own flags,
# so that a finding fails the build; clang-format (.clang-format) is a test.
foreach(tool IN ITEMS clang-tidy cppcheck clang-format)
  string(MAKE_C_IDENTIFIER ${tool} variable)
  string(TOUPPER ${variable} variable)
  find_program(KELDRIM_${variable} ${tool})
  if(NOT KELDRIM_${variable})
    message(FATAL_ERROR "${tool} not found: install the Debian package ${tool}")
  endif()
endforeach()
# Without --quiet, clang-tidy's report of a finding would count the warnings
# of the headers that it doesn't check too.
set(CMAKE_CXX_CLANG_TIDY ${KELDRIM_CLANG_TIDY} --quiet)
set(CMAKE_CXX_CPPCHECK
    ${KELDRIM_CPPCHECK} --std=c++17 --enable=warning,style,performance,portability
    --error-exitcode=1 --quiet --library=googletest)

# The program, its tests, its fuzz targets and the page.
set(globs "")
foreach(folder IN ITEMS src tests fuzz web)
  list(APPEND globs ${folder}/*.cpp ${folder}/*.h)
endforeach()
file(GLOB keldrim_sources CONFIGURE_DEPENDS ${globs})
if(NOT keldrim_sources)
  message(FATAL_ERROR "No C++ file found to check")
endif()
add_test(NAME lint.format COMMAND ${KELDRIM_CLANG_FORMAT} --dry-run --Werror ${keldrim_sources})

# The page's entry point, which only Emscripten builds, compiled into
# objects that nothing uses, so that the checks reach it too.
set(page_sources ${keldrim_sources})
list(FILTER page_sources INCLUDE REGEX "/web/[^/]*\\.cpp$")
add_library(keldrim_page_check OBJECT ${page_sources})
