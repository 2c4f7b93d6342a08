# keldrim_cli_tests(PREFIX [STATIC] [NO_SEEK SHIM] COMMAND...): adds one
# test, PREFIXCASE, for each case_ function in cli.sh that can run here, on
# COMMAND: the absolute path of keldrim, after the emulator that runs it, if
# any. Three cases run only where they can: chroot, on a STATIC program that
# runs without an emulator; no_seek, with SHIM, a library that LD_PRELOAD
# loads into keldrim; pipe, anywhere but under Wine. A case that finds as it
# starts that it can't run exits 77 and is skipped.
#
# Under Wine, the tests have a prefix, a HOME and a TMPDIR of their own in
# the build tree, expect lines that end in CR LF, and come after the Wine
# server and the prefix's first start. Otherwise the services that the
# first start leaves running would hold a case's output open until it timed
# out.
set(keldrim_cli_sh ${CMAKE_CURRENT_LIST_DIR}/cli.sh)
# Each line that starts with case_ must define a case, so that none is left
# out in silence.
file(STRINGS ${keldrim_cli_sh} keldrim_cli_cases REGEX "^case_")
foreach(line IN LISTS keldrim_cli_cases)
  if(NOT line MATCHES "^case_[A-Za-z0-9_]+\\(\\)")
    message(FATAL_ERROR "${keldrim_cli_sh}: not a case that a test can run: ${line}")
  endif()
endforeach()
list(TRANSFORM keldrim_cli_cases REPLACE "^case_([A-Za-z0-9_]+).*" "\\1")
if(NOT keldrim_cli_cases)
  message(FATAL_ERROR "${keldrim_cli_sh} has no case")
endif()

function(keldrim_cli_tests prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg STATIC NO_SEEK "")
  set(command ${arg_UNPARSED_ARGUMENTS})
  list(GET command 0 wine)
  if(NOT wine MATCHES "/wine(64)?$")
    set(wine "")
  endif()
  set(cases ${keldrim_cli_cases})
  list(LENGTH command length)
  if(NOT arg_STATIC OR length GREATER 1)
    list(REMOVE_ITEM cases chroot)
  endif()
  if(NOT arg_NO_SEEK)
    list(REMOVE_ITEM cases no_seek)
  endif()
  if(wine)
    list(REMOVE_ITEM cases pipe)
  endif()

  set(tests "")
  foreach(case IN LISTS cases)
    add_test(NAME ${prefix}${case} COMMAND bash ${keldrim_cli_sh} ${case} ${command})
    list(APPEND tests ${prefix}${case})
  endforeach()
  set_tests_properties(${tests} PROPERTIES SKIP_RETURN_CODE 77)
  if(arg_NO_SEEK)
    set_tests_properties(${prefix}no_seek PROPERTIES ENVIRONMENT KELDRIM_NO_SEEK=${arg_NO_SEEK})
  endif()

  if(wine)
    get_filename_component(wine_dir ${wine} DIRECTORY)
    set(wine_prefix ${CMAKE_CURRENT_BINARY_DIR}/${prefix}wineprefix)
    # Wine keeps its server's folder in TMPDIR; the prefix's first start
    # writes menus, desktop entries and caches under HOME and the XDG
    # folders. All of them are in the build tree too.
    set(wine_tmp ${CMAKE_CURRENT_BINARY_DIR}/${prefix}winetmp)
    set(wine_home ${CMAKE_CURRENT_BINARY_DIR}/${prefix}winehome)
    file(MAKE_DIRECTORY ${wine_tmp} ${wine_home})
    set(wine_env WINEPREFIX=${wine_prefix} WINEDEBUG=-all TMPDIR=${wine_tmp} HOME=${wine_home}
                 XDG_CONFIG_HOME=${wine_home}/.config XDG_DATA_HOME=${wine_home}/.local/share
                 XDG_CACHE_HOME=${wine_home}/.cache)
    add_test(
        NAME ${prefix}wine.start
        COMMAND sh -c "mkdir -p \"$0\" && \"$1/wineserver\" -p >/dev/null 2>&1 && \"$2\" wineboot -i >/dev/null 2>&1"
                ${wine_prefix} ${wine_dir} ${wine}
    )
    add_test(NAME ${prefix}wine.stop COMMAND ${wine_dir}/wineserver -k)
    set_tests_properties(${prefix}wine.start ${prefix}wine.stop PROPERTIES ENVIRONMENT "${wine_env}")
    set_tests_properties(${prefix}wine.start PROPERTIES FIXTURES_SETUP ${prefix}wine)
    set_tests_properties(${prefix}wine.stop PROPERTIES FIXTURES_CLEANUP ${prefix}wine)
    set_tests_properties(${tests} PROPERTIES ENVIRONMENT "${wine_env};KELDRIM_EOL=crlf")
    set_property(TEST ${tests} APPEND PROPERTY FIXTURES_REQUIRED ${prefix}wine)
  endif()
  set(keldrim_cli_tests ${tests} PARENT_SCOPE)
endfunction()
