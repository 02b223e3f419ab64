#!/usr/bin/env bash
# Renders the sample bulletin to docs/bulletin.png: builds vortalix, runs it on
# examples/score.txt in a temporary folder and draws the resulting score.ans
# as an 80-column ANSI screen (VGA font, black background) with ansilove.
#
# Usage (as root, from anywhere):  bash docs/render-bulletin.sh
# Installs cmake, g++, make and ansilove from Debian's packages if missing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
out="$root/docs/bulletin.png"

# Install only what is missing, so a machine that has it all needs no network.
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
command -v ansilove >/dev/null || need+=(ansilove)
if ((${#need[@]})); then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${need[@]}"
fi

# Build just the program: the picture must not depend on the tests compiling.
[[ -f "$build/CMakeCache.txt" ]] || cmake -S "$root" -B "$build"
cmake --build "$build" --target vortalix -j2

# vortalix reads and writes in the current folder; keep examples/ untouched.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/examples/score.txt" "$work/"
(cd "$work" && "$build/vortalix")

# ansilove honours erase-display and cursor-forward like a BBS caller's
# terminal; -r doubles the size so the text stays readable. Blink is drawn
# in its "on" state since iCE colours are left off.
ansilove -q -r -c 80 -o "$work/bulletin.png" "$work/score.ans"
mkdir -p "$(dirname "$out")"
mv "$work/bulletin.png" "$out"
echo "wrote $out"
