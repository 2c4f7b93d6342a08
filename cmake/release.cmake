# The release: a build of its own for each target of cmake/targets.cmake
# that has a download, and the source tarball, all written to dist/ with
# SHA256SUMS, which lists them. Its tests unpack each download and run the
# end-to-end tests on the program inside, as that platform would run it;
# they check each package as Debian would, and dist/ as a whole.
include(cmake/epoch.cmake)
include(cmake/targets.cmake)
include(tests/cli.cmake)

# What makes and checks the downloads; each target's own tools are checked
# below.
foreach(need IN ITEMS dpkg-shlibdeps:dpkg-dev zip:zip unzip:unzip groff:groff-base
                      readelf:binutils valgrind:valgrind python3:python3
                      lintian:lintian hardening-check:devscripts)
  string(REPLACE : ";" need ${need})
  keldrim_need(${need})
endforeach()

set(dist ${CMAKE_BINARY_DIR}/dist)
file(REMOVE_RECURSE ${dist})
file(MAKE_DIRECTORY ${dist})

# Debian's hardening for its packages: position-independent code, the stack
# protector, checked string functions, and read-only relocations bound at
# start. They come after the packager's own flags.
set(deb_flags
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    "-DCMAKE_CXX_FLAGS=$ENV{CPPFLAGS} $ENV{CXXFLAGS} -Wdate-time -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security"
    "-DCMAKE_EXE_LINKER_FLAGS=$ENV{LDFLAGS} -Wl,-z,relro -Wl,-z,now")

# Each build is small and runs on its own, beside the others: make's
# jobserver can't reach it through a custom command.
set(sub ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS ${CMAKE_COMMAND})

set(files "")
set(dist_targets "")
foreach(row IN LISTS keldrim_targets)
  keldrim_target("${row}")
  if(keldrim_download STREQUAL "-")
    continue()
  endif()
  keldrim_need_target()
  if(keldrim_download STREQUAL deb)
    # dpkg-shlibdeps finds what the program needs in the package database.
    execute_process(
        COMMAND dpkg-query -W -f=\${Status} libc6:${keldrim_name}
        OUTPUT_VARIABLE status ERROR_QUIET
    )
    if(NOT status MATCHES "install ok installed")
      message(FATAL_ERROR "libc6:${keldrim_name} is not installed: run dpkg --add-architecture ${keldrim_name}, apt-get update, and install it")
    endif()
  endif()
  keldrim_download_name()
  set(build ${CMAKE_BINARY_DIR}/${keldrim_name})
  set(unpacked ${CMAKE_BINARY_DIR}/unpacked/${keldrim_name})
  set(flags "")
  set(testing OFF)
  set(built dist)
  set(link "")
  if(keldrim_download STREQUAL deb)
    set(flags ${deb_flags})
    set(unpack dpkg-deb -x ${dist}/${keldrim_file} ${unpacked})
    set(program ${unpacked}/usr/bin/keldrim)
    if(keldrim_run STREQUAL "-")
      # The build makes the shim of the case no_seek too, which LD_PRELOAD
      # loads into the package's program where that runs natively.
      set(testing ON)
      list(APPEND flags -DKELDRIM_UNIT_TESTS=OFF)
      set(built dist no_seek)
      set(link NO_SEEK ${build}/tests/libno_seek.so)
    endif()
  elseif(keldrim_download STREQUAL tar)
    set(unpack tar -xzf ${dist}/${keldrim_file} -C ${unpacked})
    set(program ${unpacked}/${keldrim_top}/keldrim)
    set(link STATIC)
  elseif(keldrim_download STREQUAL zip)
    set(unpack unzip -q ${dist}/${keldrim_file} -d ${unpacked})
    set(program ${unpacked}/${keldrim_top}/keldrim.exe)
  endif()
  list(APPEND files ${keldrim_file})

  add_custom_target(
      dist-${keldrim_name} ALL
      COMMAND ${sub} -S ${PROJECT_SOURCE_DIR} -B ${build} -G ${CMAKE_GENERATOR}
              --toolchain ${PROJECT_SOURCE_DIR}/cmake/toolchain.cmake
              -DKELDRIM_TARGET=${keldrim_name} -DCMAKE_BUILD_TYPE=Release
              -DBUILD_TESTING=${testing} ${flags}
      COMMAND ${sub} --build ${build} --target ${built}
      COMMAND ${CMAKE_COMMAND} -E copy ${build}/${keldrim_file} ${dist}
      VERBATIM
  )
  list(APPEND dist_targets dist-${keldrim_name})
  if(keldrim_download STREQUAL html)
    # The page has tests of its own, in a browser: the release holds the
    # page that the preset web built and tested in this source folder.
    add_test(
        NAME dist.page
        COMMAND sh ${PROJECT_SOURCE_DIR}/tests/release.sh page ${dist}/${keldrim_file}
                ${PROJECT_SOURCE_DIR}/build/web/keldrim.html
    )
    continue()
  endif()

  add_test(
      NAME dist.${keldrim_name}.unpack
      COMMAND sh -c "rm -rf \"$0\" && mkdir -p \"$0\" && exec \"$@\"" ${unpacked} ${unpack}
  )
  set_tests_properties(dist.${keldrim_name}.unpack PROPERTIES FIXTURES_SETUP dist.${keldrim_name})
  keldrim_cli_tests(dist.${keldrim_name}. ${link} ${keldrim_emulator} ${program})
  set(checks ${keldrim_cli_tests})
  if(keldrim_download STREQUAL deb)
    add_test(
        NAME dist.${keldrim_name}.lintian
        COMMAND sh ${PROJECT_SOURCE_DIR}/tests/download.sh deb ${dist}/${keldrim_file}
                ${CMAKE_BINARY_DIR}/lintian/${keldrim_name}
    )
    # Debian 12's own flags leave out control-flow protection, which
    # hardening-check looks for as well.
    add_test(NAME dist.${keldrim_name}.hardening COMMAND hardening-check --nocfprotection ${program})
    list(APPEND checks dist.${keldrim_name}.hardening)
  elseif(keldrim_download STREQUAL tar)
    add_test(NAME dist.${keldrim_name}.static COMMAND sh ${PROJECT_SOURCE_DIR}/tests/download.sh static ${program})
    list(APPEND checks dist.${keldrim_name}.static)
    if(keldrim_run STREQUAL "-")
      # With no dynamic loader to run, a run costs a tenth of /bin/true's.
      add_test(
          NAME dist.${keldrim_name}.cost
          COMMAND python3 ${PROJECT_SOURCE_DIR}/bench/bench.py --instructions --limit=0.1 ${program}
      )
      list(APPEND checks dist.${keldrim_name}.cost)
    endif()
  elseif(keldrim_download STREQUAL zip)
    add_test(NAME dist.${keldrim_name}.text COMMAND sh ${PROJECT_SOURCE_DIR}/tests/download.sh zip ${unpacked}/${keldrim_top})
    list(APPEND checks dist.${keldrim_name}.text)
  endif()
  set_property(TEST ${checks} APPEND PROPERTY FIXTURES_REQUIRED dist.${keldrim_name})
endforeach()

# The source tarball, of the files that the repository holds.
set(file ${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz)
add_custom_target(
    dist-source ALL
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KELDRIM_EPOCH}
            sh ${PROJECT_SOURCE_DIR}/cmake/pack.sh source ${PROJECT_SOURCE_DIR}
               ${PROJECT_NAME}-${PROJECT_VERSION} ${dist}/${file}
    VERBATIM
)
list(APPEND files ${file})
list(APPEND dist_targets dist-source)

list(SORT files)
add_custom_target(
    sums ALL
    COMMAND sha256sum ${files} > SHA256SUMS
    WORKING_DIRECTORY ${dist}
)
add_dependencies(sums ${dist_targets})
add_test(NAME dist.sums COMMAND sh ${PROJECT_SOURCE_DIR}/tests/release.sh sums ${dist})
