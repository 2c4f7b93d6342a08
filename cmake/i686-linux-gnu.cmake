# 32-bit x86 (Debian's i386), with Debian's cross compiler
# (package g++-i686-linux-gnu).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(keldrim_triple i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
