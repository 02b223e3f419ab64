#!/usr/bin/env bash
# Runs the Windows build of vortalix under Wine in temporary folders, and the Linux build beside
# it in twin folders: the exit status and the exact bytes written to standard output and to the
# files must be what they should be, and the same for both builds. Prints "N passed, M failed"
# last and exits non-zero on any failure.
#
#   tests/wine/run-wine-tests.sh WINDOWS_BUILD_DIR LINUX_PROGRAM
#
# WINDOWS_BUILD_DIR holds vortalix.exe and tests/wine/vortalix_win32_host_test.exe, as built with
# cmake/mingw-w64.cmake; LINUX_PROGRAM is the native build's vortalix. Started as root, it runs
# every program as the user nobody: Wine, like Linux, lets root write a read-only file.
set -uo pipefail

if (($# != 2)); then
  echo "usage: $0 WINDOWS_BUILD_DIR LINUX_PROGRAM" >&2
  exit 2
fi
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
windows_build=$(cd "$1" && pwd)
linux_program=$(realpath "$2")

# Debian keeps the 64-bit loader out of PATH.
find_tool() {
  local candidate
  for candidate in "$@"; do
    if [[ -x $candidate ]]; then
      echo "$candidate"
      return 0
    fi
    if command -v "$candidate"; then return 0; fi
  done
  return 1
}
wine=$(find_tool /usr/lib/wine/wine64 wine64 wine) || { echo "no wine64 found" >&2; exit 2; }
wineserver=$(find_tool /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver wineserver) ||
  { echo "no wineserver found" >&2; exit 2; }

work=$(mktemp -d /tmp/vortalix-wine-XXXXXX)
mkdir "$work/bin" "$work/expected" "$work/cases"
cp "$windows_build/vortalix.exe" "$windows_build/tests/wine/vortalix_win32_host_test.exe" \
  "$linux_program" "$work/bin/"
chmod 755 "$work"
runner=()
if ((EUID == 0)); then
  chown -R 65534:65534 "$work"
  runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

as_user() {
  "${runner[@]}" env HOME="$work" WINEPREFIX="$work/prefix" WINEDEBUG=-all "$@"
}

cleanup() {
  as_user "$wineserver" -k >/dev/null 2>&1
  as_user "$wineserver" -w >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# One prefix and one wineserver for the whole run: a prefix's first start takes many seconds,
# a wineserver's start about two.
started=$SECONDS
as_user mkdir "$work/prefix"
as_user "$wineserver" -p
as_user "$wine" wineboot.exe --init </dev/null >/dev/null 2>&1
echo "wine prefix ready in $((SECONDS - started)) s"

passed=0
failed=0
record() {
  local name=$1
  shift
  if (($# == 0)); then
    passed=$((passed + 1))
    echo "ok     $name"
  else
    failed=$((failed + 1))
    echo "FAILED $name"
    printf '         %s\n' "$@"
  fi
}

# The first bytes of a file, control bytes escaped, for a failure's message.
shown() {
  od -An -c -N 160 "$1" | tr -s ' \n' ' '
}

# The failure report's exact bytes.
report() {
  printf '\r\n%s in module VORTALIX at address %s\r\n' "$1" "$2"
}

# expect NAME < BYTES: keeps the bytes as the expected file NAME and prints its path.
expect() {
  cat >"$work/expected/$1"
  echo "$work/expected/$1"
}

# put FOLDER NAME < BYTES: a file of the folder, owned by the user the programs run as.
put() {
  as_user sh -c 'cat >"$1"' put "$1/$2"
}

# run BUILD FOLDER: runs the build in the folder with no input; its output goes beside the
# folder, so that the folder holds only what the program left.
run() {
  local program=("$work/bin/$(basename "$linux_program")")
  [[ $1 == windows ]] && program=("$wine" "$work/bin/vortalix.exe")
  (cd "$2" && as_user "${program[@]}" </dev/null >"$2.out" 2>"$2.err")
}

# run_case NAME SETUP BUILDS STATUS OUTPUT [ENTRY=EXPECTED]...
#   SETUP    a function given the folder and the build, that fills the folder
#   BUILDS   "linux windows", or one of them where they differ
#   OUTPUT   the file of the exact bytes standard output must receive
#   ENTRY=EXPECTED  every entry the folder must hold afterwards (and no other), with the file of
#            its exact bytes, or the word "directory"
run_case() {
  local name=$1 setup=$2 builds=$3 status=$4 output=$5
  shift 5
  local problems=() build folder actual entry want expected_names actual_names
  for build in $builds; do
    folder=$work/cases/$name/$build
    as_user mkdir -p "$folder"
    "$setup" "$folder" "$build"
    run "$build" "$folder"
    actual=$?
    [[ $actual == "$status" ]] || problems+=("$build: exit status $actual, expected $status")
    cmp -s "$folder.out" "$output" ||
      problems+=("$build: standard output [$(shown "$folder.out")], expected [$(shown "$output")]")
    [[ ! -s $folder.err ]] || problems+=("$build: standard error [$(shown "$folder.err")]")
    expected_names=$(for entry in "$@"; do echo "${entry%%=*}"; done | sort)
    actual_names=$(ls -A "$folder" | sort)
    [[ $actual_names == "$expected_names" ]] ||
      problems+=("$build: the folder holds [${actual_names//$'\n'/ }], expected [${expected_names//$'\n'/ }]")
    for entry in "$@"; do
      want=${entry#*=}
      entry=${entry%%=*}
      if [[ $want == directory ]]; then
        [[ -d $folder/$entry ]] || problems+=("$build: $entry is no longer a directory")
      elif [[ -f $folder/$entry ]] && ! cmp -s "$folder/$entry" "$want"; then
        problems+=("$build: $entry holds [$(shown "$folder/$entry")], expected [$(shown "$want")]")
      fi
    done
  done
  record "$name" "${problems[@]}"
}

# run_parity NAME SETUP: both builds must end alike, write the same output and leave the same
# files, byte for byte. For score sheets whose conversion the native tests check in detail.
run_parity() {
  local name=$1 setup=$2 build problems=() statuses=()
  for build in linux windows; do
    as_user mkdir -p "$work/cases/$name/$build"
    "$setup" "$work/cases/$name/$build" "$build"
    run "$build" "$work/cases/$name/$build"
    statuses+=($?)
  done
  local linux=$work/cases/$name/linux windows=$work/cases/$name/windows
  [[ ${statuses[0]} == "${statuses[1]}" ]] ||
    problems+=("exit status ${statuses[0]} on Linux, ${statuses[1]} on Windows")
  cmp -s "$linux.out" "$windows.out" ||
    problems+=("standard output [$(shown "$linux.out")] on Linux, [$(shown "$windows.out")] on Windows")
  diff -r "$linux" "$windows" >/dev/null || problems+=("the folders differ: $(diff -rq "$linux" "$windows" | head -3 | tr "\n" ";")")
  record "$name" "${problems[@]}"
}

sample=$examples/score.txt
golden=$examples/score.ans
yesterday=$(printf 'yesterday' | expect yesterday)
no_output=$(expect no-output </dev/null)
first_lines() { head -n "$1" "$2"; }

sheet_only() { put "$1" score.txt <"$sample"; }
sheet_and_old_bulletin() {
  sheet_only "$1"
  put "$1" score.ans <"$yesterday"
}
sheet_and_long_old_bulletin() {
  sheet_only "$1"
  head -c 10000 /dev/zero | tr '\0' '#' | put "$1" score.ans
}
old_bulletin_only() { put "$1" score.ans <"$yesterday"; }
nothing() { :; }
seven_lines() { first_lines 7 "$sample" | put "$1" score.txt; }
nineteen_lines() { first_lines 19 "$sample" | put "$1" score.txt; }
empty_sheet() { put "$1" score.txt </dev/null; }
blank_line_16() { sed '16s/.*/\r/' "$sample" | put "$1" score.txt; }
bulletin_directory() {
  sheet_only "$1"
  as_user mkdir "$1/score.ans"
}
sheet_directory() {
  as_user mkdir "$1/score.txt"
  put "$1" score.ans <"$yesterday"
}
read_only_bulletin() {
  sheet_and_old_bulletin "$1"
  if [[ $2 == windows ]]; then
    (cd "$1" && as_user "$wine" cmd /c attrib +r score.ans </dev/null >/dev/null 2>&1)
  else
    as_user chmod 444 "$1/score.ans"
  fi
}
upper_case_sheet() { put "$1" SCORE.TXT <"$sample"; }
upper_case_bulletin() {
  sheet_only "$1"
  put "$1" SCORE.ANS <"$yesterday"
}
two_case_variants_of_the_sheet() {
  put "$1" SCORE.TXT <"$sample"
  put "$1" Score.Txt <"$sample"
}
lf_line_ends() { tr -d '\r' <"$sample" | put "$1" score.txt; }
ctrl_z_inside() { { first_lines 12 "$sample"; printf '\032'; cat "$sample"; } | put "$1" score.txt; }
nul_bytes_and_high_bytes() { sed 's/a/a\x00\xe9/g' "$sample" | put "$1" score.txt; }
cr_only_line_ends() { sed 's/\r$//' "$sample" | tr '\n' '\r' | put "$1" score.txt; }
line_too_long() {
  { first_lines 1 "$sample"; head -c 32768 /dev/zero | tr '\0' '.'; printf '\r\n'; } |
    put "$1" score.txt
}
line_20_blinks() {
  { first_lines 18 "$sample"; printf 'Days: 3\r\nChampions crowned so far: 0 (first season)\r\n'; } |
    put "$1" score.txt
}

echo "== vortalix.exe under Wine, beside the Linux build"
run_case SampleRunGivesTheGoldenBulletin sheet_only "linux windows" 0 "$no_output" \
  score.txt="$sample" score.ans="$golden"
if cmp -s "$work/cases/SampleRunGivesTheGoldenBulletin/linux/score.ans" \
  "$work/cases/SampleRunGivesTheGoldenBulletin/windows/score.ans"; then
  record SampleBulletinIsTheSameOnBothBuilds
else
  record SampleBulletinIsTheSameOnBothBuilds "the Linux and Windows bulletins differ"
fi
run_case AnOldLongerBulletinIsReplacedByTheGoldenOne sheet_and_long_old_bulletin \
  "linux windows" 0 "$no_output" score.txt="$sample" score.ans="$golden"
run_case SevenLineSheet seven_lines "linux windows" 1 \
  "$(report "Input past end of file" 0001:0040 | expect seven-lines)" \
  score.txt="$(first_lines 7 "$sample" | expect seven-line-sheet)" \
  score.ans="$(first_lines 7 "$golden" | expect seven-line-bulletin)"
run_case EmptySheet empty_sheet "linux windows" 1 \
  "$(report "Input past end of file" 0001:0020 | expect empty-sheet)" \
  score.txt="$no_output" score.ans="$no_output"
run_case NineteenLinesWhoseLine19HoldsAColon nineteen_lines "linux windows" 1 \
  "$(report "Input past end of file" 0001:0070 | expect nineteen-lines)" \
  score.txt="$(first_lines 19 "$sample" | expect nineteen-line-sheet)" \
  score.ans="$(first_lines 19 "$golden" | expect nineteen-line-bulletin)"
run_case BlankLine16 blank_line_16 "linux windows" 1 \
  "$(report "Illegal function call" 0001:0150 | expect blank-line-16)" \
  score.txt="$(sed '16s/.*/\r/' "$sample" | expect blank-line-16-sheet)" \
  score.ans="$(first_lines 15 "$golden" | expect fifteen-line-bulletin)"
run_case MissingSheetLeavesTheOldBulletin old_bulletin_only "linux windows" 1 \
  "$(report "File not found" 0001:0010 | expect missing-sheet)" score.ans="$yesterday"
run_case MissingSheetCreatesNoBulletin nothing "linux windows" 1 \
  "$work/expected/missing-sheet"
run_case SheetThatIsADirectory sheet_directory "linux windows" 1 \
  "$(report "Path/File access error" 0001:0010 | expect sheet-directory)" \
  score.txt=directory score.ans="$yesterday"
run_case BulletinThatIsADirectory bulletin_directory "linux windows" 1 \
  "$(report "Path/File access error" 0001:0014 | expect bulletin-directory)" \
  score.txt="$sample" score.ans=directory
run_case ReadOnlyBulletinIsLeftAsItWas read_only_bulletin "linux windows" 1 \
  "$work/expected/bulletin-directory" score.txt="$sample" score.ans="$yesterday"

echo "== names in another case"
run_case UpperCaseSheetMakesALowerCaseBulletin upper_case_sheet "linux windows" 0 \
  "$no_output" SCORE.TXT="$sample" score.ans="$golden"
run_case AnUpperCaseBulletinIsTakenOver upper_case_bulletin "linux windows" 0 "$no_output" \
  score.txt="$sample" SCORE.ANS="$golden"
# Linux refuses to guess between two spellings; Windows names ignore case, so Wine opens
# whichever of the two it meets first.
run_case TwoSpellingsOfTheSheetOnLinux two_case_variants_of_the_sheet linux 1 \
  "$work/expected/missing-sheet" SCORE.TXT="$sample" Score.Txt="$sample"
run_case TwoSpellingsOfTheSheetOnWindows two_case_variants_of_the_sheet windows 0 \
  "$no_output" SCORE.TXT="$sample" Score.Txt="$sample" score.ans="$golden"

echo "== the same bytes from both builds"
run_parity LfLineEndsMakeOneLine lf_line_ends
run_parity CrOnlyLineEnds cr_only_line_ends
run_parity CtrlZEndsTheSheet ctrl_z_inside
run_parity NulBytesDroppedHighBytesKept nul_bytes_and_high_bytes
run_parity ALineTooLongToRead line_too_long
run_parity Line20WithZeroInColumn27Blinks line_20_blinks

# answered RAW: the program has written the line end that follows the key prompt.
answered() {
  (($(sed -n '/return to system/,$p' "$1" | wc -l) > 0))
}

# on_console NAME SETUP KEY STATUS EXPECTED: runs vortalix.exe with a terminal as its console
# and, a second after the key prompt is on the screen, presses KEY. The second lets the prompt's
# pause pass: Wine's terminal echoes a key pressed while nothing reads, and the pause rightly
# discards it. A press that still came too early is repeated after five seconds, but never once
# the line end that follows the key is on the screen: by then the break key is the terminal's
# again, and a Ctrl-C would interrupt Wine as it shuts down. Wine's console hides the cursor
# around each write and the terminal puts a CR before each LF; both are taken out before the
# output is compared.
on_console() {
  local name=$1 setup=$2 key=$3 status=$4 expected=$5 folder=$work/cases/$1 actual problems=()
  as_user mkdir -p "$folder"
  "$setup" "$folder" windows
  local command program keys
  # script starts the command through $SHELL, or sh when SHELL is unset. Under Wine a Ctrl-C
  # still reaches the terminal's foreground processes as SIGINT, and a shell left waiting there
  # would die of it; exec leaves only the program.
  command=$(printf '%q ' exec "${runner[@]}" env HOME="$work" WINEPREFIX="$work/prefix" \
    WINEDEBUG=-all "$wine" "$work/bin/vortalix.exe")
  mkfifo "$folder.keys"
  (cd "$folder" && exec timeout 60 script -qec "$command" /dev/null <"$folder.keys" >"$folder.raw") &
  program=$!
  exec {keys}>"$folder.keys"
  # Counted in ticks of a fifth of a second.
  local tick press_at=
  for tick in $(seq 300); do
    [[ " $(jobs -rp) " == *" $program "* ]] || break
    if [[ -z $press_at ]]; then
      grep -q 'return to system' "$folder.raw" && press_at=$((tick + 5))
    elif ((tick >= press_at)) && ! answered "$folder.raw"; then
      # In a subshell of its own: the program may end meanwhile, and the write then fails.
      (printf '%s' "$key" >&"$keys") 2>/dev/null
      press_at=$((tick + 25))
    fi
    sleep 0.2
  done
  exec {keys}>&-
  wait "$program"
  actual=$?
  sed -e 's/\x1b\[?25[lh]//g' -e 's/\r\r$/\r/' "$folder.raw" >"$folder.out"
  [[ $actual == "$status" ]] || problems+=("exit status $actual, expected $status")
  cmp -s "$folder.out" "$expected" ||
    problems+=("console [$(shown "$folder.out")], expected [$(shown "$expected")]")
  record "$name" "${problems[@]}"
}

prompted=$({
  report "File not found" 0001:0010
  printf '\r\nHit any key to return to system\r\n'
} | expect prompted)

echo "== the console"
on_console AKeyEndsTheWaitAfterAFailure nothing x 1 "$prompted"
on_console CtrlCCountsAsAKey nothing $'\003' 1 "$prompted"
on_console ACompletedRunWaitsForNothing sheet_only x 0 "$no_output"

echo "== the Win32 host's own checks"
as_user mkdir "$work/cases/host"
host_output=$(cd "$work/cases/host" &&
  as_user "$wine" "$work/bin/vortalix_win32_host_test.exe" </dev/null 2>&1)
host_status=$?
echo "$host_output" | sed 's/^/         /'
if ((host_status == 0)); then
  record Win32Host
else
  record Win32Host "exit status $host_status"
fi

echo "$passed passed, $failed failed"
((failed == 0))
