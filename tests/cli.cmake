# keldrim_cli_tests(PREFIX COMMAND...): adds one test, PREFIXCASE, for each
# case_ function in cli.sh, run on COMMAND: the absolute path of keldrim,
# after the emulator that runs it, if any. A case that can't run on the
# target platform exits 77 and is skipped.
#
# Under Wine, the tests have a prefix of their own in the build tree, expect
# lines that end in CR LF, and come after the Wine server and the prefix's
# first start. Otherwise the services that the first start leaves running
# would hold a case's output open until it timed out.
set(keldrim_cli_sh ${CMAKE_CURRENT_LIST_DIR}/cli.sh)
file(STRINGS ${keldrim_cli_sh} keldrim_cli_cases REGEX "^case_[a-z_]+\\(\\)")
list(TRANSFORM keldrim_cli_cases REPLACE "^case_([a-z_]+).*" "\\1")

function(keldrim_cli_tests prefix)
  set(tests "")
  foreach(case IN LISTS keldrim_cli_cases)
    add_test(NAME ${prefix}${case} COMMAND bash ${keldrim_cli_sh} ${case} ${ARGN})
    list(APPEND tests ${prefix}${case})
  endforeach()
  set_tests_properties(${tests} PROPERTIES SKIP_RETURN_CODE 77)

  list(GET ARGN 0 wine)
  if(wine MATCHES "/wine(64)?$")
    get_filename_component(wine_dir ${wine} DIRECTORY)
    set(wine_prefix ${CMAKE_CURRENT_BINARY_DIR}/${prefix}wineprefix)
    # Wine keeps its server's folder in TMPDIR, which is in the build tree too.
    set(wine_tmp ${CMAKE_CURRENT_BINARY_DIR}/${prefix}winetmp)
    file(MAKE_DIRECTORY ${wine_tmp})
    set(wine_env WINEPREFIX=${wine_prefix} WINEDEBUG=-all TMPDIR=${wine_tmp})
    add_test(
        NAME ${prefix}wine.start
        COMMAND sh -c "mkdir -p '${wine_prefix}' && '${wine_dir}/wineserver' -p >/dev/null 2>&1 && '${wine}' wineboot -i >/dev/null 2>&1"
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
