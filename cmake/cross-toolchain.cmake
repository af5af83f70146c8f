# A build for another Debian architecture, included by the toolchain.cmake that tools/cross-setup
# writes (which sets the QUORVEX_CROSS_ variables): Debian's cross compiler with its own C and
# C++ libraries, the target's other libraries from the sysroot that tools/cross-setup unpacked,
# and qemu-user to run what was built (the tests through ctest, with the same sysroot).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QUORVEX_CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${QUORVEX_CROSS_MULTIARCH})
set(CMAKE_CXX_COMPILER ${QUORVEX_CROSS_TRIPLET}-g++)
set(CMAKE_STRIP ${QUORVEX_CROSS_TRIPLET}-strip CACHE FILEPATH "The target's strip")

# Libraries, headers and CMake packages from the sysroot; programs from the machine.
set(CMAKE_FIND_ROOT_PATH ${QUORVEX_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The linker finds the libraries that those in the sysroot need (libtinfo's for libncursesw ...).
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,-rpath-link,${QUORVEX_CROSS_SYSROOT}/lib/${QUORVEX_CROSS_MULTIARCH} -Wl,-rpath-link,${QUORVEX_CROSS_SYSROOT}/usr/lib/${QUORVEX_CROSS_MULTIARCH}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")

# The loader and the libraries of the sysroot for every program qemu runs.
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVEX_CROSS_EMULATOR} -L ${QUORVEX_CROSS_SYSROOT})
