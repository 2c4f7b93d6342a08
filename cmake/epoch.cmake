# days(VAR Y M D): the number of days from 1970-01-01 to the date.
function(days var y m d)
  if(m LESS 3)
    math(EXPR y "${y} - 1")
    math(EXPR m "${m} + 12")
  endif()
  # Days from 0000-03-01 in the proleptic Gregorian calendar, less those to
  # 1970-01-01.
  math(EXPR n "365 * ${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + (153 * (${m} - 3) + 2) / 5 + ${d} - 1 - 719468")
  set(${var} ${n} PARENT_SCOPE)
endfunction()

# An entry of NEWS.md is headed "## VERSION (YYYY-MM-DD)", or "## VERSION
# (YYYY-MM-DD HH:MM UTC)" when it follows another on the same day.
set(news_heading "^## ([^ ]+) \\(([0-9]+)-([0-9]+)-([0-9]+)( ([0-9]+):([0-9]+) UTC)?\\)$")

# news_time(VAR): the seconds from 1970-01-01 00:00 UTC to the time of the
# heading that news_heading matched last.
function(news_time var)
  days(n ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
  math(EXPR n "${n} * 86400 + 0${CMAKE_MATCH_6} * 3600 + 0${CMAKE_MATCH_7} * 60")
  set(${var} ${n} PARENT_SCOPE)
endfunction()

# Every date in the build is SOURCE_DATE_EPOCH, or, when that is unset, the
# time of the newest entry of NEWS.md: a clone and the source tarball both
# hold it, so both make the same bytes.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(KELDRIM_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT KELDRIM_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a whole number of seconds since 1970-01-01 00:00 UTC, or unset; it is '${KELDRIM_EPOCH}'")
  endif()
else()
  file(STRINGS NEWS.md news_top REGEX "${news_heading}" LIMIT_COUNT 1)
  string(REGEX MATCH "${news_heading}" news_top "${news_top}")
  news_time(KELDRIM_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} ${KELDRIM_EPOCH})
endif()
