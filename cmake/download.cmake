# What a download holds: the files that an install lays out for each kind
# of download, and, in a build of a target that has one (cmake/targets.cmake),
# the target `dist`, which makes the download from them with cmake/pack.sh.

include(cmake/epoch.cmake)

# The manual page, with the version and the date in its title line.
string(TIMESTAMP KELDRIM_DATE "%Y-%m-%d" UTC)
configure_file(doc/keldrim.1 keldrim.1 @ONLY)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(NOT DEFINED keldrim_download)
  # A build of no target of the table: the layout of the platform.
  if(WIN32)
    set(keldrim_download zip)
  else()
    set(keldrim_download deb)
  endif()
endif()

if(keldrim_download STREQUAL zip)
  # One folder, written for Windows: the program, its licence and sample,
  # a readme, and the manual as plain text, since Windows has no man, with
  # what works only on Unix left out. Each text file is named .txt, which
  # opens with a double-click, and ends its lines in CR LF.
  find_program(GROFF groff)
  if(NOT GROFF)
    message(FATAL_ERROR "groff not found: install the Debian package groff-base")
  endif()
  execute_process(
      COMMAND ${GROFF} -man -Tascii -P-cbou -rwindows=1
      INPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/keldrim.1
      OUTPUT_VARIABLE manual
      COMMAND_ERROR_IS_FATAL ANY
  )
  string(REPLACE "\n" "\r\n" manual "${manual}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/keldrim.txt "${manual}")
  configure_file(doc/README.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS keldrim RUNTIME DESTINATION .)
  install(FILES sample/sample.nes ${CMAKE_CURRENT_BINARY_DIR}/keldrim.txt
                ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
          DESTINATION .)
elseif(keldrim_download STREQUAL tar)
  # One folder, for any Linux: the static program, its manual, licence and
  # sample, and a readme written for whoever has just unpacked it.
  configure_file(doc/README.linux README @ONLY)
  install(TARGETS keldrim RUNTIME DESTINATION .)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/keldrim.1 LICENSE ${CMAKE_CURRENT_BINARY_DIR}/README
                sample/sample.nes
          DESTINATION .)
else()
  # Debian's layout, with the two documents that Debian wants beside a
  # program, and the manual and changelog compressed as it wants them: most,
  # and with no name or time inside.
  set(KELDRIM_MAINTAINER "keldrim developers <keldrim@keldrim.invalid>")
  include(cmake/debian-docs.cmake)
  foreach(doc keldrim.1 debian/changelog)
    add_custom_command(
        OUTPUT ${doc}.gz
        COMMAND gzip -9n -c ${doc} > ${doc}.gz
        DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${doc}
        VERBATIM
    )
  endforeach()
  add_custom_target(docs ALL DEPENDS keldrim.1.gz debian/changelog.gz)
  install(TARGETS keldrim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/keldrim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright
                ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES sample/sample.nes DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

  # What dpkg-gencontrol makes the package's control file of.
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/control
"Source: ${PROJECT_NAME}
Section: utils
Priority: optional
Maintainer: ${KELDRIM_MAINTAINER}
Rules-Requires-Root: no

Package: ${PROJECT_NAME}
Architecture: any
Depends: \${shlibs:Depends}
Description: ${PROJECT_DESCRIPTION}
 keldrim reads the five messages stored at fixed places in an image of
 the Famicom game Super Mario Bros. (the Japanese edition), turns them from
 the game's one-byte tile codes into text and prints each as one line.
 It reports a missing, short or unreadable image, and lost output, with a
 message and exit status 1.
")
endif()

if(keldrim_download MATCHES "^(deb|tar|zip)$" AND DEFINED keldrim_name)
  keldrim_download_name()
  if(keldrim_download STREQUAL deb)
    set(stage ${CMAKE_CURRENT_BINARY_DIR}/debian/${PROJECT_NAME})
    set(destdir ${stage})
    set(prefix /usr)
    set(pack deb ${keldrim_name})
  else()
    set(stage ${CMAKE_CURRENT_BINARY_DIR}/stage)
    set(destdir "")
    set(prefix ${stage}/${keldrim_top})
    set(pack ${keldrim_download} ${stage} ${keldrim_top})
  endif()
  # The install strips the program; for Windows, strip dates it, by
  # SOURCE_DATE_EPOCH if that is set.
  set(env ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KELDRIM_EPOCH})
  add_custom_target(
      dist
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
      COMMAND ${env} DESTDIR=${destdir}
              ${CMAKE_COMMAND} --install ${CMAKE_CURRENT_BINARY_DIR} --prefix ${prefix} --strip
      COMMAND ${env} sh ${PROJECT_SOURCE_DIR}/cmake/pack.sh ${pack} ${CMAKE_CURRENT_BINARY_DIR}/${keldrim_file}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      VERBATIM
  )
  add_dependencies(dist keldrim)
  if(TARGET docs)
    add_dependencies(dist docs)
  endif()
endif()
