# The part that the Linux cross toolchain files share. Each of them sets
# CMAKE_SYSTEM_PROCESSOR and keldrim_triple, the GNU triple of Debian's cross
# compiler (package g++-TRIPLE), whose libraries lie in /usr/TRIPLE.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${keldrim_triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${keldrim_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
