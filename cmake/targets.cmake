# Every platform that keldrim is built for, one row each. The toolchain file
# cmake/toolchain.cmake builds the row that KELDRIM_TARGET names, and the
# release builds every row that has a download. A new platform is a new row.
#
# NAME      names the target, its build folder and its download: a Debian
#           architecture for a package
# COMPILER  the GNU triple of Debian's compiler for it, g++-COMPILER (or
#           g++-mingw-w64-CPU-win32), or emcc, Emscripten's, for the page
# LIBC      for a static build against musl, musl's multiarch name, whose
#           LIBC-gcc (package musl-dev:ARCH) runs COMPILER with musl; - for
#           the compiler's own C library
# RUN       what runs its programs on this x86-64 machine: - for the machine
#           itself (or, for the page, a browser), else qemu-user's or Wine's
#           loader
# DOWNLOAD  what the release makes of it: deb, tar, zip, html, or - for
#           nothing
set(keldrim_targets
  # NAME        COMPILER            LIBC                 RUN                  DOWNLOAD
  "amd64         x86_64-linux-gnu    -                    -                    deb"
  "arm64         aarch64-linux-gnu   -                    qemu-aarch64         deb"
  "armhf         arm-linux-gnueabihf -                    qemu-arm             deb"
  "i386          i686-linux-gnu      -                    -                    deb"
  "s390x         s390x-linux-gnu     -                    qemu-s390x           -"
  "linux-x86_64  x86_64-linux-gnu    x86_64-linux-musl    -                    tar"
  "linux-aarch64 aarch64-linux-gnu   aarch64-linux-musl   qemu-aarch64         tar"
  "linux-armhf   arm-linux-gnueabihf arm-linux-musleabihf qemu-arm             tar"
  "linux-i686    i686-linux-gnu      i386-linux-musl      -                    tar"
  "linux-s390x   s390x-linux-gnu     s390x-linux-musl     qemu-s390x           tar"
  "win32         i686-w64-mingw32    -                    /usr/lib/wine/wine   zip"
  "win64         x86_64-w64-mingw32  -                    /usr/lib/wine/wine64 zip"
  "web           emcc                -                    -                    html"
)

# keldrim_target(ROW): sets keldrim_name, keldrim_compiler, keldrim_libc,
# keldrim_download and keldrim_run from a row, keldrim_cxx to the name of
# COMPILER's g++, and keldrim_emulator to the command that runs the
# target's programs here: RUN, and for a program that uses the cross
# compiler's shared C library, the folder that holds it.
macro(keldrim_target row)
  string(REGEX REPLACE " +" ";" keldrim_row "${row}")
  list(GET keldrim_row 0 keldrim_name)
  list(GET keldrim_row 1 keldrim_compiler)
  list(GET keldrim_row 2 keldrim_libc)
  list(GET keldrim_row 3 keldrim_run)
  list(GET keldrim_row 4 keldrim_download)
  set(keldrim_cxx ${keldrim_compiler}-g++)
  if(keldrim_compiler MATCHES "mingw32$")
    # MinGW-w64's compiler for Windows' own threads, by its own name: the
    # plain name is the alternatives system's choice, which may be its twin
    # for POSIX threads, and the compiler writes its name into the program.
    string(APPEND keldrim_cxx -win32)
  endif()
  set(keldrim_emulator "")
  if(keldrim_run MATCHES "^qemu-" AND keldrim_libc STREQUAL "-")
    set(keldrim_emulator ${keldrim_run} -L /usr/${keldrim_compiler})
  elseif(NOT keldrim_run STREQUAL "-")
    set(keldrim_emulator ${keldrim_run})
  endif()
endmacro()

# keldrim_download_name(): sets keldrim_file to the name of the current
# row's download, and keldrim_top to the folder that a tarball or a zip
# unpacks to.
macro(keldrim_download_name)
  set(keldrim_top ${PROJECT_NAME}-${PROJECT_VERSION}-${keldrim_name})
  if(keldrim_download STREQUAL deb)
    set(keldrim_file ${PROJECT_NAME}_${PROJECT_VERSION}_${keldrim_name}.deb)
  elseif(keldrim_download STREQUAL tar)
    set(keldrim_file ${keldrim_top}.tar.gz)
  elseif(keldrim_download STREQUAL zip)
    set(keldrim_file ${keldrim_top}.zip)
  else()
    set(keldrim_file ${PROJECT_NAME}-${PROJECT_VERSION}.html)
  endif()
endmacro()

# keldrim_find_target(NAME): keldrim_target() for the row named NAME, or
# stops naming every target.
macro(keldrim_find_target name)
  set(keldrim_names "")
  foreach(keldrim_each IN LISTS keldrim_targets)
    keldrim_target("${keldrim_each}")
    list(APPEND keldrim_names ${keldrim_name})
    if(keldrim_name STREQUAL "${name}")
      break()
    endif()
  endforeach()
  if(NOT keldrim_name STREQUAL "${name}")
    list(JOIN keldrim_names ", " keldrim_names)
    message(FATAL_ERROR "KELDRIM_TARGET must name one of ${keldrim_names}; it is '${name}'")
  endif()
endmacro()

# keldrim_need(PROGRAM PACKAGE): stops unless PROGRAM is on the PATH or is a
# path, naming the Debian package that has it.
function(keldrim_need program package)
  find_program(found ${program} NO_CACHE)
  if(NOT found)
    message(FATAL_ERROR "${program} not found: install the Debian package ${package}")
  endif()
endfunction()

# keldrim_target_needs(): sets keldrim_programs to the programs that build
# the current row and run its programs here, and keldrim_packages to the
# Debian package that has each.
function(keldrim_target_needs)
  if(keldrim_compiler STREQUAL emcc)
    set(keldrim_programs emcc PARENT_SCOPE)
    set(keldrim_packages emscripten PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCH "^[^-]+" cpu ${keldrim_compiler})
  string(REPLACE _ - cpu ${cpu})
  if(keldrim_compiler MATCHES "mingw32$")
    set(packages g++-mingw-w64-${cpu}-win32)
  elseif(keldrim_compiler STREQUAL "${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu")
    set(packages g++)
  else()
    string(REPLACE _ - packages g++-${keldrim_compiler})
  endif()
  set(programs ${keldrim_cxx})
  if(NOT keldrim_libc STREQUAL "-")
    execute_process(
        COMMAND dpkg-architecture -t${keldrim_compiler} -qDEB_HOST_ARCH
        OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
    )
    list(APPEND programs ${keldrim_libc}-gcc)
    list(APPEND packages musl-dev:${arch})
  endif()
  if(NOT keldrim_run STREQUAL "-")
    list(APPEND programs ${keldrim_run})
    if(keldrim_run MATCHES "^qemu-")
      list(APPEND packages qemu-user)
    elseif(keldrim_run MATCHES "/wine64$")
      list(APPEND packages wine64)
    else()
      list(APPEND packages wine32:i386)
    endif()
  endif()
  set(keldrim_programs ${programs} PARENT_SCOPE)
  set(keldrim_packages ${packages} PARENT_SCOPE)
endfunction()

# keldrim_need_target(): stops unless what builds the current row and runs
# its programs is here, naming what to install.
function(keldrim_need_target)
  keldrim_target_needs()
  foreach(need IN ZIP_LISTS keldrim_programs keldrim_packages)
    keldrim_need(${need_0} ${need_1})
  endforeach()
endfunction()
