#!/usr/bin/env bash
# Runs an ARM build of vortalix under qemu's user-mode emulation in temporary folders, and the
# native Linux build beside it in twin folders, on the cases shared with the Windows build
# (tests/twin/twin-cases.sh): the exit status and the exact bytes written to standard output and
# to the files must be what they should be, and the same for both builds. Prints
# "N passed, M failed" last and exits non-zero on any failure.
#
#   tests/qemu/run-qemu-tests.sh BUILD_DIR LINUX_PROGRAM QEMU_COMMAND...
#   tests/qemu/run-qemu-tests.sh build-armel build/vortalix qemu-arm-static -cpu arm1176
#
# BUILD_DIR holds the cross-built vortalix, as built with cmake/aarch64-linux-gnu.cmake or
# cmake/arm-linux-gnueabi.cmake; LINUX_PROGRAM is the native build's vortalix. Started as root,
# it runs every program as the user nobody, since root may write a read-only file. The qemu
# command must be a static one (qemu-*-static), which needs no library once it runs as nobody.
set -uo pipefail

if (($# < 3)); then
  echo "usage: $0 BUILD_DIR LINUX_PROGRAM QEMU_COMMAND..." >&2
  exit 2
fi
build_dir=$1
linux=$2
shift 2
qemu=("$@")
qemu[0]=$(command -v "${qemu[0]}") || { echo "no ${qemu[0]} found" >&2; exit 2; }

# shellcheck source-path=SCRIPTDIR source=../twin/twin-cases.sh
source "$(dirname "$0")/../twin/twin-cases.sh"
twin_start qemu "under ${qemu[*]##*/}" linux "$linux" "$build_dir/vortalix"
twin_command=("${qemu[@]}" "$work/twin/vortalix")
trap twin_cleanup EXIT

twin_cases "$build_dir/vortalix under ${qemu[*]##*/}"
twin_finish
