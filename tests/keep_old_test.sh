#!/usr/bin/env bash
# contrib/vortalix-keep-old against the program just built, one case per folder layout: the
# new bulletin takes the old one's place only after a completed run, under the name vortalix
# would have written, renamed onto a regular file and written through anything else.
#
#   tests/keep_old_test.sh PROGRAM SOURCE_DIR
#
# Prints one line per case and `N passed, M failed` last; fails when any case does.
# The cases are code in strings, run by eval in the game's folder.
# shellcheck disable=SC2016,SC2034
set -uo pipefail
program=$(realpath "$1")
source_dir=$(realpath "$2")
script=$source_dir/contrib/vortalix-keep-old
sample=$source_dir/examples/score.txt
golden=$source_dir/examples/score.ans
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
problems=()

# expect WHAT COMMAND...: notes a problem unless the command succeeds.
expect() {
  local what=$1
  shift
  "$@" >/dev/null 2>&1 || problems+=("$what")
}

# keep_old: runs the script in the current folder, its output and status in $work/out and $status.
keep_old() {
  VORTALIX=$program sh "$script" </dev/null >"$work/out" 2>&1
  status=$?
}

# case_of NAME STATUS SETUP CHECK: a fresh game folder and a folder beside it, text/; SETUP
# fills them, the script runs in the game's folder and must end with STATUS, CHECK looks at what
# it left. Both run in this shell, so that CHECK can wait for a reader SETUP started.
case_of() {
  local name=$1 expected=$2 setup=$3 check=$4
  rm -rf "$work/game" "$work/text" "$work/fifo.read"
  mkdir "$work/game" "$work/text"
  problems=()
  cd "$work/game" || exit 1
  eval "$setup"
  keep_old
  ((status == expected)) || problems+=("status $status, not $expected")
  eval "$check"
  cd "$work" || exit 1
  if ((${#problems[@]})); then
    failed=$((failed + 1))
    printf 'FAILED %s:' "$name"
    printf ' %s;' "${problems[@]}"
    printf ' it printed: %s\n' "$(tr -d '\r' <"$work/out")"
  else
    passed=$((passed + 1))
    echo "ok $name"
  fi
}

is_golden() { cmp -s "$1" "$golden"; }
holds_old() { [[ $(cat "$1") == old ]]; }
no_scratch() { [[ ! -e .vortalix-new ]]; }

case_of RenamesOntoARegularBulletin 0 \
  'cp "$sample" . && echo old >score.ans && ln score.ans other.ans' \
  'expect "a new bulletin" is_golden score.ans
   expect "the hard link keeps the old one" holds_old other.ans; expect "no scratch" no_scratch'

case_of AFailedRunKeepsTheOldBulletin 1 \
  'head -n 19 "$sample" >score.txt && echo old >score.ans' \
  'expect "the old bulletin" holds_old score.ans
   expect "the report" grep -q "Input past end of file" "$work/out"; expect "no scratch" no_scratch'

case_of ALinkIntoAnotherFolderStaysALink 0 \
  'cp "$sample" . && echo old >../text/arena.ans && ln -s ../text/arena.ans score.ans' \
  'expect "still a link" test -L score.ans
   expect "its target renewed" is_golden ../text/arena.ans'

case_of AFailedRunKeepsALinksTarget 1 \
  'head -n 19 "$sample" >score.txt && echo old >../text/arena.ans && ln -s ../text/arena.ans score.ans' \
  'expect "still a link" test -L score.ans
   expect "its target kept" holds_old ../text/arena.ans'

case_of CapitalsKeepTheirSpelling 0 \
  'cp "$sample" SCORE.TXT && echo old >SCORE.ANS' \
  'expect "SCORE.ANS renewed" is_golden SCORE.ANS
   expect "no score.ans beside it" test ! -e score.ans'

case_of AnExactSheetNameWins 0 \
  'cp "$sample" score.txt && head -n 3 "$sample" >SCORE.TXT' \
  'expect "made from score.txt" is_golden score.ans'

case_of ADanglingLinkOfTheOnlySpellingIsFollowed 0 \
  'cp "$sample" . && ln -s ../text/arena.ans SCORE.ANS' \
  'expect "still a link" test -L SCORE.ANS
   expect "its target created" is_golden ../text/arena.ans'

# A null device of its own, so that a script that renamed onto it could not replace the
# machine's /dev/null; making one needs root.
if mknod "$work/null" c 1 3 2>/dev/null; then
  case_of ALinkToANullDeviceIsWrittenThrough 0 \
    'cp "$sample" . && mknod ../text/null c 1 3 && ln -s ../text/null score.ans' \
    'expect "still a link" test -L score.ans
     expect "still a device" test -c ../text/null'
else
  echo "skipped ALinkToANullDeviceIsWrittenThrough: making a device needs root"
fi

# A script that never opened the FIFO would keep its reader waiting for good: opening it for
# reading and writing, which never waits, and closing it again lets the reader end.
case_of AFifoIsWrittenThrough 0 \
  'cp "$sample" . && mkfifo ../text/feed && ln -s ../text/feed score.ans &&
   { cat ../text/feed >"$work/fifo.read" & reader=$!; }' \
  'expect "still a FIFO" test -p ../text/feed
   [[ -p ../text/feed ]] && exec 3<>../text/feed && exec 3>&-
   [[ -p ../text/feed ]] || kill "$reader"
   wait "$reader"; expect "the reader got it" is_golden "$work/fifo.read"'

case_of ALinkToTheSheetIsRefused 1 \
  'cp "$sample" . && ln -s score.txt score.ans' \
  'expect "the sheet untouched" cmp -s score.txt "$sample"
   expect "the reason" grep -q "is the score sheet" "$work/out"; expect "no scratch" no_scratch'

case_of SeveralSpellingsAreRefused 1 \
  'cp "$sample" . && echo old >SCORE.ANS && echo old >Score.ans' \
  'expect "SCORE.ANS kept" holds_old SCORE.ANS
   expect "Score.ans kept" holds_old Score.ans; expect "no scratch" no_scratch'

case_of ALinkIntoAMissingFolderIsRefused 1 \
  'cp "$sample" . && ln -s ../missing/arena.ans score.ans' \
  'expect "still a link" test -L score.ans'

case_of NoSheetIsReportedByVortalix 1 \
  'echo old >score.ans' \
  'expect "the old bulletin" holds_old score.ans
   expect "the report" grep -q "File not found" "$work/out"'

echo "$passed passed, $failed failed"
((failed == 0))
