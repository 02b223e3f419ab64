# Cross-compiles for 64-bit ARM Linux (arm64: Raspberry Pi 3, 4 and 5 on a 64-bit system, ARM
# servers) with Debian's g++-aarch64-linux-gnu. The program only, since GoogleTest is not built
# for ARM here; tests/qemu/run-qemu-tests.sh runs it under qemu-aarch64-static:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DVORTALIX_TESTS=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers come from the ARM tree only; tools from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# So that anything CMake runs of the build (a test, a try_run) runs under emulation.
find_program(VORTALIX_QEMU_AARCH64 qemu-aarch64-static)
if(VORTALIX_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORTALIX_QEMU_AARCH64})
endif()
