#!/usr/bin/env bash
# Checks that the scan floor does vortalix's work: on a table of sheets at the bounds of every
# line and layout and a few hundred random score sheets (a fixed seed), the floor's bulletin
# must be vortalix's byte for byte whenever vortalix completes, and the floor must fail wherever
# vortalix fails. Builds the floor unless one is given. Prints "N passed, M failed" last and
# exits non-zero on any failure. The tests run it (scan_floor_does_the_programs_work), so that a
# layout changed in vortalix and not in bench/scan_floor.c fails there.
#
#   bash bench/check_scan_floor.sh VORTALIX [SCAN_FLOOR]
set -euo pipefail

if (($# < 1 || $# > 2)); then
  echo "usage: $0 VORTALIX [SCAN_FLOOR]" >&2
  exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
vortalix="$(realpath "$1")"
[[ -x "$vortalix" ]] || { echo "$0: $1 is not a program" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if (($# == 2)); then
  floor="$(realpath "$2")"
else
  floor="$work/scan_floor"
  cc -O2 -static -o "$floor" "$here/scan_floor.c"
fi

# The failing sheets outlive the run, for a look at them; an empty folder goes.
kept="$(mktemp -d "${TMPDIR:-/tmp}/scan-floor-failures.XXXXXX")"
status=0
python3 "$here/check_scan_floor.py" "$vortalix" "$floor" "$work/runs" "$kept" || status=$?
rmdir "$kept" 2>/dev/null || true
exit "$status"
