# What a release is made of: the files that an install lays out, and CPack's
# settings for the Debian package, the Windows zip and the source tarball.

# Every date that the build writes comes from SOURCE_DATE_EPOCH. Unset, it is
# taken from the last commit, so that one commit makes the same bytes
# wherever and whenever it is built.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  execute_process(
      COMMAND git log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE epoch
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET
  )
  if(epoch)
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
endif()

# The manual page, with the version and the date in its title line.
string(TIMESTAMP KELDRIM_DATE "%Y-%m-%d" UTC)
configure_file(doc/keldrim.1 keldrim.1 @ONLY)

if(WIN32)
  # One folder: the program, its licence, readme and sample, and the manual
  # as plain text, since Windows has no man.
  find_program(GROFF groff REQUIRED)
  add_custom_command(
      OUTPUT keldrim.txt
      COMMAND ${GROFF} -man -Tascii -P-cbou keldrim.1 > keldrim.txt
      DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/keldrim.1
      VERBATIM
  )
  add_custom_target(manual ALL DEPENDS keldrim.txt)
  install(TARGETS keldrim RUNTIME DESTINATION .)
  install(FILES LICENSE README.md sample/sample.nes ${CMAKE_CURRENT_BINARY_DIR}/keldrim.txt
          DESTINATION .)
  math(EXPR bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win${bits})
  set(CPACK_GENERATOR ZIP)
else()
  set(KELDRIM_MAINTAINER "keldrim developers <keldrim@keldrim.invalid>")
  include(cmake/debian-docs.cmake)

  # Compressed as Debian wants them: most, and with no name or time inside.
  foreach(doc keldrim.1 changelog)
    add_custom_command(
        OUTPUT ${doc}.gz
        COMMAND gzip -9n -c ${doc} > ${doc}.gz
        DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${doc}
        VERBATIM
    )
  endforeach()
  add_custom_target(docs ALL DEPENDS keldrim.1.gz changelog.gz)

  install(TARGETS keldrim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/keldrim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES sample/sample.nes DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_CONTACT ${KELDRIM_MAINTAINER})
  set(CPACK_PACKAGE_DESCRIPTION
      "keldrim reads the five messages stored at fixed places in an image of
the Famicom game Super Mario Bros. (the Japanese edition), turns them from
the game's one-byte tile codes into text and prints each as one line.
It reports a missing, short or unreadable image, and lost output, with a
message and exit status 1.")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The source tarball: the source tree without the repository and the builds.
# CPack reads these patterns back from its configuration file, so each
# backslash that the regular expression needs is doubled.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
string(REGEX REPLACE "[][\\^$.|?*+(){}]" "\\\\\\\\\\0" source_dir "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES "^${source_dir}/(\\\\.git|build)(/|$)")

# CPack dates what it packs by SOURCE_DATE_EPOCH too.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/CPackEpoch.cmake
       "set(ENV{SOURCE_DATE_EPOCH} $ENV{SOURCE_DATE_EPOCH})\n")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackEpoch.cmake)
endif()

include(CPack)
