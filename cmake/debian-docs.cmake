# Writes into debian/ the two documents that Debian wants beside a program,
# both made from the project's own: copyright, in Debian's machine-readable
# format, from LICENSE; and changelog, in Debian's format, from NEWS.md,
# whose entries are headed as cmake/epoch.cmake says and hold "- " items.
# KELDRIM_MAINTAINER signs the changelog.

# copyright: the licence's text, each line indented, each blank line a ".".
file(READ LICENSE license)
string(REGEX REPLACE "^Copyright \\(c\\) [^\n]*\n\n" "" license "${license}")
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
string(REPLACE "Copyright (c) " "" holders "${KELDRIM_COPYRIGHT}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${holders}
License: ISC
 ${license}
")

# changelog: each entry of NEWS.md, its items as "  * " items, signed on the
# day that its heading gives.
set(weekdays Sun Mon Tue Wed Thu Fri Sat)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(changelog "")
set(signature "")
file(STRINGS NEWS.md news ENCODING UTF-8)
foreach(line IN LISTS news)
  if(line MATCHES "${news_heading}")
    if(NOT changelog)
      set(latest ${CMAKE_MATCH_1})
    endif()
    string(APPEND changelog "${signature}${PROJECT_NAME} (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
    news_time(time)
    # 1970-01-01 was a Thursday.
    math(EXPR weekday "(${time} / 86400 + 4) % 7")
    set(clock 00:00)
    if(CMAKE_MATCH_5)
      set(clock ${CMAKE_MATCH_6}:${CMAKE_MATCH_7})
    endif()
    math(EXPR month "${CMAKE_MATCH_3} - 1")
    list(GET months ${month} month)
    list(GET weekdays ${weekday} weekday)
    math(EXPR d "${CMAKE_MATCH_4}")
    set(signature "\n -- ${KELDRIM_MAINTAINER}  ${weekday}, ${d} ${month} ${CMAKE_MATCH_2} ${clock}:00 +0000\n\n")
  elseif(line MATCHES "^- (.*)")
    string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  (.*)")
    string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(NOT latest STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "NEWS.md has no entry for ${PROJECT_VERSION} at its top")
endif()
string(REGEX REPLACE "\n\n$" "\n" signature "${signature}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog "${changelog}${signature}")
