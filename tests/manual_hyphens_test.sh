#!/usr/bin/env bash
# The manuals as a reader sees them: each is rendered with groff at every line length from 60 to
# 100 characters, as man renders it for a terminal of that width, and no line may end in an
# opening parenthesis and a hyphen, the mark of a name in parentheses hyphenated right after the
# parenthesis. The POSIX manual page is rendered as man shows it on a UTF-8 terminal, the
# Windows manual as the release renders vortalix.txt.
#
#   tests/manual_hyphens_test.sh POSIX_MANUAL WINDOWS_MANUAL
#
# Names each manual, width and rendered line at fault; fails when there is one, and exits with
# 77 (skipped) where groff is not installed.
set -uo pipefail

if (($# != 2)); then
  echo "usage: $0 POSIX_MANUAL WINDOWS_MANUAL" >&2
  exit 2
fi
command -v groff >/dev/null || { echo "groff is not installed: nothing rendered"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

faults=0
# check MANUAL HYPHEN GROFF_ARGUMENT...: renders the manual at each width with the arguments,
# all widths at once, since each rendering spends most of its time starting its programs.
check() {
  local manual=$1 hyphen=$2 width line
  shift 2
  local -A rendering=()
  for width in $(seq 60 100); do
    groff -t -man "$@" -rLL="${width}n" "$manual" >"$work/$width" 2>/dev/null &
    rendering[$width]=$!
  done
  for width in $(seq 60 100); do
    if ! wait "${rendering[$width]}"; then
      echo "$manual: groff failed at width $width"
      faults=$((faults + 1))
      continue
    fi
    while IFS= read -r line; do
      echo "$manual at width $width: a hyphen after a parenthesis ends [$line]"
      faults=$((faults + 1))
    done < <(grep -- "($hyphen\$" "$work/$width")
  done
}

# U+2010 HYPHEN, as groff writes a hyphen in UTF-8.
check "$1" $'\xe2\x80\x90' -Tutf8
check "$2" - -Tascii -P-c -P-b -P-u
if ((faults > 0)); then
  echo "$faults stray hyphens"
  exit 1
fi
echo "no stray hyphen in $1 and $2 at widths 60 to 100"
