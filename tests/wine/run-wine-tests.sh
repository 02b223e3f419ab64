#!/usr/bin/env bash
# Runs the Windows build of vortalix under Wine in temporary folders, and the Linux build beside
# it in twin folders: the exit status and the exact bytes written to standard output and to the
# files must be what they should be, and the same for both builds. The cases shared with the
# ARM builds under qemu are in tests/twin/twin-cases.sh; this script adds the Wine prefix, the
# key prompt on a console and the Win32 layer's own checks. Prints "N passed, M failed" last and
# exits non-zero on any failure.
#
#   tests/wine/run-wine-tests.sh WINDOWS_BUILD_DIR LINUX_PROGRAM
#
# WINDOWS_BUILD_DIR holds vortalix.exe, tests/wine/vortalix_win32_host_test.exe and
# tests/wine/vortalix_hold_file.exe, as built with cmake/mingw-w64.cmake; LINUX_PROGRAM is the
# native build's vortalix, with the texts its tests write beside it: key_prompt.txt, the key
# prompt, and new_file_name.txt, the name of the new file a run with -k makes. Started as root,
# it runs every program as the user nobody: Wine, like Linux, lets root write a read-only file.
set -uo pipefail

if (($# != 2)); then
  echo "usage: $0 WINDOWS_BUILD_DIR LINUX_PROGRAM" >&2
  exit 2
fi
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

# shellcheck source-path=SCRIPTDIR source=../twin/twin-cases.sh
source "$(dirname "$0")/../twin/twin-cases.sh"
twin_start windows "on Windows" windows "$2" "$1/vortalix.exe" \
  "$1/tests/wine/vortalix_win32_host_test.exe" "$1/tests/wine/vortalix_hold_file.exe"
twin_env+=(WINEPREFIX="$work/prefix" WINEDEBUG=-all)
twin_command=("$wine" "$work/twin/vortalix.exe")
twin_read_only() {
  (cd "$(dirname "$1")" && as_user "$wine" cmd /c attrib +r "$(basename "$1")" \
    </dev/null >/dev/null 2>&1)
}

cleanup() {
  as_user "$wineserver" -k >/dev/null 2>&1
  as_user "$wineserver" -w >/dev/null 2>&1
  twin_cleanup
}
trap cleanup EXIT

# One prefix and one wineserver for the whole run: a prefix's first start takes many seconds,
# a wineserver's start about two.
started=$SECONDS
as_user mkdir "$work/prefix"
as_user "$wineserver" -p
as_user "$wine" wineboot.exe --init </dev/null >/dev/null 2>&1
echo "wine prefix ready in $((SECONDS - started)) s"

twin_cases "vortalix.exe under Wine"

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
  command=$(printf '%q ' exec "${runner[@]}" env "${twin_env[@]}" "$wine" \
    "$work/twin/vortalix.exe")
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

# The prompt as the program shows it, which the native build writes beside its program.
key_prompt_file=$(dirname "$2")/key_prompt.txt
[[ -s $key_prompt_file ]] || { echo "no $key_prompt_file: build the native tests" >&2; exit 2; }
prompted=$({
  report "File not found" open_score_sheet
  cat "$key_prompt_file"
  printf '\r\n'
} | expect prompted)

echo "== the console"
on_console AKeyEndsTheWaitAfterAFailure nothing x 1 "$prompted"
on_console CtrlCCountsAsAKey nothing $'\003' 1 "$prompted"
on_console ACompletedRunWaitsForNothing sheet_only x 0 "$no_output"

# answer NAME HOW STATUS OUTPUT ERRORS ARGUMENT...: runs vortalix.exe with the arguments, its
# standard output to a file (HOW=file), closed (closed) or a pipe whose reader is gone before the
# program starts (gone); the status and both streams must be exactly as given.
answer() {
  local name=$1 how=$2 status=$3 output=$4 errors=$5 folder=$work/cases/$1 actual problems=()
  shift 5
  as_user mkdir -p "$folder"
  : >"$folder.out"
  case $how in
    file)
      (cd "$folder" && as_user "$wine" "$work/twin/vortalix.exe" "$@" </dev/null \
        >"$folder.out" 2>"$folder.err")
      ;;
    closed)
      (cd "$folder" && as_user "$wine" "$work/twin/vortalix.exe" "$@" </dev/null >&- \
        2>"$folder.err")
      ;;
    gone)
      (cd "$folder" && python3 -c '
import os, subprocess, sys
reader, writer = os.pipe()
os.close(reader)
status = subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=writer).returncode
sys.exit(status if status >= 0 else 128 - status)' "${runner[@]}" env "${twin_env[@]}" "$wine" \
        "$work/twin/vortalix.exe" "$@" 2>"$folder.err")
      ;;
  esac
  actual=$?
  [[ $actual == "$status" ]] || problems+=("exit status $actual, expected $status")
  cmp -s "$folder.out" "$output" ||
    problems+=("standard output [$(shown "$folder.out")], expected [$(shown "$output")]")
  cmp -s "$folder.err" "$errors" ||
    problems+=("standard error [$(shown "$folder.err")], expected [$(shown "$errors")]")
  record "$name" "${problems[@]}"
}

echo "== answers to the command line"
windows_usage='usage: vortalix [-k | --keep-old]\r\n       vortalix [-h | --help | /? | --version]\r\n'
version=$(sed -n 's/^project(vortalix VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
answer VersionEndsItsLineWithCrLf file 0 "$(printf 'vortalix %s\r\n' "$version" | expect version)" \
  "$no_output" --version
answer RefusalEndsItsLinesWithCrLf file 2 "$no_output" \
  "$(printf "vortalix: unknown argument 'x'\\r\\n%b" "$windows_usage" | expect refusal)" x
answer VersionToAClosedOutputGoesNowhere closed 0 "$no_output" "$no_output" --version
answer HelpToAGoneReaderEndsQuietly gone 1 "$no_output" "$no_output" --help
answer VersionToAGoneReaderEndsQuietly gone 1 "$no_output" "$no_output" --version
# The help, every line of it ended by CR LF, naming the manual the release ships.
(cd "$work/cases" && as_user "$wine" "$work/twin/vortalix.exe" /? </dev/null >help.out 2>&1)
help_status=$?
help_problems=()
((help_status == 0)) || help_problems+=("exit status $help_status")
# It begins with the usage, as a refusal gives it.
usage_lines=$(printf '%b' "$windows_usage" | expect usage)
cmp -s -n "$(stat -c %s "$usage_lines")" "$usage_lines" "$work/cases/help.out" ||
  help_problems+=("it begins [$(shown "$work/cases/help.out")], expected [$(shown "$usage_lines")]")
if ! grep -q $'\r' "$work/cases/help.out" || grep -q $'[^\r]$' "$work/cases/help.out"; then
  help_problems+=("a line does not end with CR LF")
fi
grep -q 'see the manual vortalix.txt\.' "$work/cases/help.out" ||
  help_problems+=("it does not name vortalix.txt")
record HelpEndsItsLinesWithCrLf "${help_problems[@]}"

# hold FOLDER NAME SHARING: another program (vortalix_hold_file.exe) holds the folder's file
# open for reading, giving others the leave SHARING, until release; the run goes on only once
# the holder has said that it holds the file ("held", its line ended by CR LF), or has ended.
hold() {
  local command
  # Bounded, as the console's cases are, so that a holder that never says it holds cannot keep
  # the script waiting for good.
  command=$(printf '%q ' exec timeout 120 "${runner[@]}" env "${twin_env[@]}" "$wine" \
    "$work/twin/vortalix_hold_file.exe" "$2" "$3")
  held_report=$1.held
  : >"$held_report"
  mkfifo "$1.hold" "$1.said"
  (cd "$1" && eval "$command" <"$1.hold" >"$1.said" 2>&1) &
  holder=$!
  exec {holder_input}>"$1.hold"
  # Its lines as they come, until it says it holds the file or its output ends with it; the
  # FIFO stays open until the release, so that nothing it says later can end it early.
  exec {holder_output}<"$1.said"
  local line
  while IFS= read -r line <&"$holder_output"; do
    printf '%s\n' "$line" >>"$held_report"
    [[ $line == held* ]] && break
  done
}

release() {
  exec {holder_input}>&-
  cat <&"$holder_output" >>"$held_report"
  exec {holder_output}<&-
  wait "$holder"
}

# held_case NAME HELD SHARING SETUP RUN_CASE_ARGUMENT...: a case of vortalix.exe -k run while
# another program holds the file HELD open for reading, giving others the leave SHARING.
held_case() {
  local name=$1
  held_name=$2
  held_sharing=$3
  held_setup=$4
  shift 4
  keeping_old "$name" holding_while windows "$@"
  release
  grep -q '^held' "$held_report" ||
    record "${name}HadItsHolder" "the holder said [$(shown "$held_report")]"
}
holding_while() {
  "$held_setup" "$1" "$2"
  hold "$1" "$held_name" "$held_sharing"
}

echo "== vortalix.exe -k while another program holds a file"
# A reader that lets nobody else write keeps the bulletin from being opened at all.
held_case KeptBulletinReadByAProgramThatLetsOthersOnlyRead score.ans read \
  sheet_and_old_bulletin 1 "$(report "Permission denied" open_bulletin | expect held-bulletin)" \
  score.txt="$sample" score.ans="$yesterday"
# One that lets others write (or even remove it) still keeps it from being replaced: the old
# bulletin's handle is closed for the move, which its caller then keeps from being made.
held_case KeptBulletinReadByAProgramThatLetsOthersWrite score.ans read-write \
  sheet_and_old_bulletin 1 \
  "$(report "Permission denied" rename_new_file | expect held-when-renamed)" \
  score.txt="$sample" score.ans="$yesterday"
held_case KeptBulletinReadByAProgramThatLetsOthersRemoveIt score.ans read-write-delete \
  sheet_and_old_bulletin 1 "$work/expected/held-when-renamed" \
  score.txt="$sample" score.ans="$yesterday"
# A file under the new file's name that another program has open without leave to remove it is
# not this run's to take: it is left to its holder, and the run refused as one that finds another
# run at work, with a bulletin or without one.
held_case KeptLeftoverNewFileHeldByAProgramThatLetsOthersOnlyRead "$new_file_name" read \
  leftover_new_file 1 "$(report "Permission denied" open_bulletin | expect held-new-file)" \
  score.txt="$sample" score.ans="$yesterday" "$new_file_name"="$work/expected/leftover"
held_case KeptLeftoverNewFileHeldByAProgramThatLetsOthersWrite "$new_file_name" read-write \
  leftover_new_file 1 "$work/expected/held-new-file" \
  score.txt="$sample" score.ans="$yesterday" "$new_file_name"="$work/expected/leftover"
held_case KeptRunWithoutABulletinFindsANewFileHeld "$new_file_name" read \
  leftover_new_file_without_bulletin 1 "$work/expected/held-new-file" \
  score.txt="$sample" "$new_file_name"="$work/expected/leftover"

echo "== the Win32 host's own checks"
as_user mkdir "$work/cases/host"
host_output=$(cd "$work/cases/host" &&
  as_user "$wine" "$work/twin/vortalix_win32_host_test.exe" </dev/null 2>&1)
host_status=$?
# shellcheck disable=SC2001 # indents every line, not only the first
echo "$host_output" | sed 's/^/         /'
if ((host_status == 0)); then
  record Win32Host
else
  record Win32Host "exit status $host_status"
fi

twin_finish
