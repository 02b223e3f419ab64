# Cross-compiles for 32-bit ARM Linux with Debian's armel compiler, g++-arm-linux-gnueabi. Its
# code is ARMv5TE with soft floating point, which every Raspberry Pi runs, the ARMv6 Pi 1 and
# Zero included; an armhf (ARMv7) build would not start on those. The program is static, so
# the armhf Raspberry Pi OS runs it as well: no armel library is needed at run time. The
# program only, since GoogleTest is not built for ARM here; tests/qemu/run-qemu-tests.sh runs it
# under qemu-arm-static as the Pi 1's ARM1176:
#   cmake -S . -B build-armel -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake -DVORTALIX_TESTS=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
# ARMv5TE with soft floating point is Debian's armel default, stated so that a change of default
# cannot leave the Pi 1 behind. 64-bit file offsets let readdir take every offset a file system
# hands out: with 32-bit ones, glibc fails a folder whose offsets do not fit (EOVERFLOW), and the
# search for a score sheet named in capitals found nothing. Ext4 under qemu does that on every
# folder, and network and some other file systems may on a real 32-bit machine.
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -marm -mfloat-abi=soft -D_FILE_OFFSET_BITS=64")

# Libraries and headers come from the ARM tree only; tools from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# So that anything CMake runs of the build (a test, a try_run) runs under emulation, on the
# oldest CPU it has to run on.
find_program(VORTALIX_QEMU_ARM qemu-arm-static)
if(VORTALIX_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORTALIX_QEMU_ARM} -cpu arm1176)
endif()
