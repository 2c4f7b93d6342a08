# Big-endian 64-bit IBM Z (Debian's s390x), with Debian's cross compiler
# (package g++-s390x-linux-gnu).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(keldrim_triple s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
