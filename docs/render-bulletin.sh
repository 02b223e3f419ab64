#!/usr/bin/env bash
# Draws the sample bulletin, docs/bulletin.png: runs the built program on examples/score.txt in
# a temporary folder and draws the score.ans it writes as an 80-column ANSI screen (VGA font,
# black background) with ansilove. With --golden it first copies that score.ans over
# examples/score.ans, the golden bulletin the tests compare against, and skips the picture,
# saying so, when ansilove is not installed. It builds nothing and installs nothing.
#
#   bash docs/render-bulletin.sh [--golden] PROGRAM
#
# The build's golden target runs it with --golden on the program it built:
#   cmake --build build --target golden
set -euo pipefail

golden=no
if [[ "${1-}" == --golden ]]; then
  golden=yes
  shift
fi
if (($# != 1)); then
  echo "usage: $0 [--golden] PROGRAM" >&2
  exit 2
fi
program="$(realpath -- "$1")"
[[ -x "$program" ]] || { echo "$0: $1 is not a program" >&2; exit 2; }

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sample="$root/examples/score.txt"
bulletin="$root/examples/score.ans"
picture="$root/docs/bulletin.png"

# The program reads and writes in the current folder; examples/ is touched only on success.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$sample" "$work/score.txt"
# No console on standard input: a failing run reports and ends without waiting for a key.
if ! (cd "$work" && "$program" </dev/null); then
  echo "$0: $program failed on $sample; nothing was changed" >&2
  exit 1
fi

if [[ "$golden" == yes ]]; then
  if cmp -s "$work/score.ans" "$bulletin"; then
    echo "golden bulletin unchanged: $bulletin"
  else
    cp "$work/score.ans" "$bulletin"
    echo "golden bulletin remade: $bulletin; look at it (cat it on an ANSI terminal) and at" \
      "git diff before committing it"
  fi
fi

if ! command -v ansilove >/dev/null; then
  if [[ "$golden" == yes ]]; then
    echo "ansilove is not installed: $picture is not remade"
    exit 0
  fi
  echo "$0: ansilove is not installed (Debian: apt-get install ansilove)" >&2
  exit 1
fi
# ansilove honours erase-display and cursor-forward like a BBS caller's terminal; -r doubles
# the size so the text stays readable. Blink is drawn in its "on" state since iCE colours are
# left off.
ansilove -q -r -c 80 -o "$work/bulletin.png" "$work/score.ans"
mv "$work/bulletin.png" "$picture"
echo "picture drawn: $picture"
