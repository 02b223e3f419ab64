# shellcheck shell=bash
# Sourced by tests/wine/run-wine-tests.sh and tests/qemu/run-qemu-tests.sh: runs another build
# of vortalix (the twin: Windows under Wine, ARM under qemu) and the native Linux build in twin
# temporary folders, on the same cases. The exit status and the exact bytes written to standard
# output and to the files must be what they should be, and the same for both builds.
#
# The sourcing script calls, in order:
#   twin_start NAME LABEL OS LINUX_PROGRAM TWIN_FILE...
#       NAME names the twin's folders and OS (linux or windows) says whose rules for file names
#       it follows; LABEL names it in messages. LINUX_PROGRAM is the native build's vortalix,
#       with new_file_name.txt beside it, the name of the new file a run with -k makes beside
#       score.ans, as the native build writes it; it is kept in $new_file_name. Makes the work
#       folder $work and copies the programs into $work/bin. Started as root, every program then
#       runs as the user nobody: root may write a read-only file, on Linux as under Wine.
#   then sets twin_command, the command that runs the twin, and may add to twin_env, the
#   variables every program runs with, and define twin_read_only FILE, which makes a file
#   read-only the twin's way (chmod 444 otherwise);
#   twin_cases TITLE, which runs the cases shared by every twin;
#   twin_finish, which prints "N passed, M failed" and returns non-zero on any failure.
# It may run cases of its own in between with record, run_case, run_parity and as_user, and
# should call twin_cleanup on exit.

# twin_start NAME LABEL OS LINUX_PROGRAM TWIN_FILE...
twin_start() {
  twin=$1
  twin_label=$2
  twin_os=$3
  linux_program=$(realpath "$4")
  shift 4
  local name_file
  name_file=$(dirname "$linux_program")/new_file_name.txt
  [[ -s $name_file ]] || { echo "no $name_file: build the native tests" >&2; exit 2; }
  new_file_name=$(<"$name_file")
  examples=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../examples" && pwd)
  work=$(mktemp -d "/tmp/vortalix-$twin-XXXXXX")
  mkdir "$work/bin" "$work/twin" "$work/expected" "$work/cases"
  cp "$linux_program" "$work/bin/"
  cp "$@" "$work/twin/"
  chmod 755 "$work"
  runner=()
  if ((EUID == 0)); then
    chown -R 65534:65534 "$work"
    runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  twin_env=(HOME="$work")
  twin_command=()
  case_arguments=()
  passed=0
  failed=0
}

twin_cleanup() {
  rm -rf "$work"
}

as_user() {
  "${runner[@]}" env "${twin_env[@]}" "$@"
}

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

twin_finish() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
}

# The first bytes of a file, control bytes escaped, for a failure's message.
shown() {
  od -An -c -N 160 "$1" | tr -s ' \n' ' '
}

# The address of a call site: address_of SITE, or address_of LAYOUT STEP for a layout's step.
# Read from the program's own list of sites, so that no address is written twice.
address_of() {
  local sites offset
  sites="$(dirname "${BASH_SOURCE[0]}")/../../convert/call_sites.h"
  if (($# == 1)); then
    offset=$(sed -n "s/^inline constexpr CallSite $1{0x\([0-9A-F]*\)};.*/\1/p" "$sites")
  else
    offset=$(sed -n "s/^inline constexpr LayoutSite $1{{0x\([0-9A-F]*\)}.*/\1/p" "$sites")
    [[ -n $offset ]] && offset=$(printf '%04X' $((16#$offset + $2)))
  fi
  if [[ -z $offset ]]; then
    echo "no call site $*" >&2
    exit 2
  fi
  printf '0001:%s' "$offset"
}

# The failure report's exact bytes: report MESSAGE SITE [STEP].
report() {
  local message=$1
  shift
  printf '\r\n%s in module VORTALIX at address %s\r\n' "$message" "$(address_of "$@")"
}

# expect NAME < BYTES: keeps the bytes as the expected file NAME and prints its path.
expect() {
  cat >"$work/expected/$1"
  echo "$work/expected/$1"
}

# put FOLDER NAME < BYTES: a file of the folder, owned by the user the programs run as.
put() {
  # shellcheck disable=SC2016 # the inner shell expands $1
  as_user sh -c 'cat >"$1"' put "$1/$2"
}

# builds_on OS: the builds that follow OS's rules for file names; none when the twin does not.
builds_on() {
  if [[ $1 == linux ]]; then echo linux; fi
  if [[ $1 == "$twin_os" ]]; then echo "$twin"; fi
}

# run BUILD FOLDER: runs the build in the folder with no input and the case's arguments; its
# output goes beside the folder, so that the folder holds only what the program left.
run() {
  local program=("$work/bin/$(basename "$linux_program")")
  [[ $1 == "$twin" ]] && program=("${twin_command[@]}")
  (cd "$2" && as_user "${program[@]}" "${case_arguments[@]}" </dev/null >"$2.out" 2>"$2.err")
}

# run_case NAME SETUP BUILDS STATUS OUTPUT [ENTRY=EXPECTED]...
#   SETUP    a function given the folder and the build, that fills the folder
#   BUILDS   the builds to run, "linux" and the twin's name, or one of them where they differ;
#            a case with none is not run
#   OUTPUT   the file of the exact bytes standard output must receive
#   ENTRY=EXPECTED  every entry the folder must hold afterwards (and no other), with the file of
#            its exact bytes, the word "directory", or "link:TARGET" for a symbolic link that
#            leads to TARGET
run_case() {
  local name=$1 setup=$2 builds=$3 status=$4 output=$5
  shift 5
  [[ -n ${builds//[[:space:]]/} ]] || return 0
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
    # shellcheck disable=SC2012 # the cases' names are plain
    actual_names=$(ls -A "$folder" | sort)
    [[ $actual_names == "$expected_names" ]] ||
      problems+=("$build: the folder holds [${actual_names//$'\n'/ }], expected [${expected_names//$'\n'/ }]")
    for entry in "$@"; do
      want=${entry#*=}
      entry=${entry%%=*}
      if [[ $want == directory ]]; then
        [[ -d $folder/$entry ]] || problems+=("$build: $entry is no longer a directory")
      elif [[ $want == link:* ]]; then
        [[ -L $folder/$entry && $(readlink "$folder/$entry") == "${want#link:}" ]] ||
          problems+=("$build: $entry is no longer a link to ${want#link:}")
      elif [[ -f $folder/$entry ]] && ! cmp -s "$folder/$entry" "$want"; then
        problems+=("$build: $entry holds [$(shown "$folder/$entry")], expected [$(shown "$want")]")
      fi
    done
  done
  record "$name" "${problems[@]}"
}

# keeping_old RUN_CASE_ARGUMENT...: run_case with the old bulletin kept until the new one is
# complete (-k).
keeping_old() {
  case_arguments=(-k)
  run_case "$@"
  case_arguments=()
}

# run_parity NAME SETUP: both builds must end alike, write the same output and leave the same
# files, byte for byte. For score sheets whose conversion the native tests check in detail.
run_parity() {
  local name=$1 setup=$2 build problems=() statuses=()
  for build in linux "$twin"; do
    as_user mkdir -p "$work/cases/$name/$build"
    "$setup" "$work/cases/$name/$build" "$build"
    run "$build" "$work/cases/$name/$build"
    statuses+=($?)
  done
  local linux=$work/cases/$name/linux other=$work/cases/$name/$twin
  [[ ${statuses[0]} == "${statuses[1]}" ]] ||
    problems+=("exit status ${statuses[0]} on Linux, ${statuses[1]} $twin_label")
  cmp -s "$linux.out" "$other.out" ||
    problems+=("standard output [$(shown "$linux.out")] on Linux, [$(shown "$other.out")] $twin_label")
  diff -r "$linux" "$other" >/dev/null || problems+=("the folders differ: $(diff -rq "$linux" "$other" | head -3 | tr "\n" ";")")
  record "$name" "${problems[@]}"
}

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
# read_only FILE BUILD: makes the file read-only the build's way.
read_only() {
  if [[ $2 == "$twin" ]] && declare -F twin_read_only >/dev/null; then
    twin_read_only "$1"
  else
    as_user chmod 444 "$1"
  fi
}
read_only_bulletin() {
  sheet_and_old_bulletin "$1"
  read_only "$1/score.ans" "$2"
}
nineteen_lines_and_old_bulletin() {
  nineteen_lines "$1"
  put "$1" score.ans <"$yesterday"
}
leftover_new_file() {
  sheet_and_old_bulletin "$1"
  printf 'the part a killed run wrote' | put "$1" "$new_file_name"
}
leftover_new_file_without_bulletin() {
  sheet_only "$1"
  printf 'the part a killed run wrote' | put "$1" "$new_file_name"
}
read_only_leftover_new_file() {
  leftover_new_file "$1"
  read_only "$1/$new_file_name" "$2"
}
new_file_name_is_a_directory() {
  sheet_and_old_bulletin "$1"
  as_user mkdir "$1/$new_file_name"
}
# Under the new file's name, a second name of another file, or a symbolic link to it: a run that
# took the name for its own would write that file.
new_file_name_is_a_hard_link() {
  sheet_and_old_bulletin "$1"
  put "$1" kept.txt <"$yesterday"
  as_user ln "$1/kept.txt" "$1/$new_file_name"
}
new_file_name_is_a_symbolic_link() {
  sheet_and_old_bulletin "$1"
  put "$1" kept.txt <"$yesterday"
  as_user ln -s kept.txt "$1/$new_file_name"
}
bulletin_is_a_symbolic_link() {
  sheet_only "$1"
  put "$1" kept.ans <"$yesterday"
  as_user ln -s kept.ans "$1/score.ans"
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

# twin_cases TITLE: the cases every twin runs beside the Linux build.
twin_cases() {
  sample=$examples/score.txt
  golden=$examples/score.ans
  yesterday=$(printf 'yesterday' | expect yesterday)
  no_output=$(expect no-output </dev/null)
  local both="linux $twin"

  echo "== $1, beside the Linux build"
  run_case SampleRunGivesTheGoldenBulletin sheet_only "$both" 0 "$no_output" \
    score.txt="$sample" score.ans="$golden"
  if cmp -s "$work/cases/SampleRunGivesTheGoldenBulletin/linux/score.ans" \
    "$work/cases/SampleRunGivesTheGoldenBulletin/$twin/score.ans"; then
    record SampleBulletinIsTheSameOnBothBuilds
  else
    record SampleBulletinIsTheSameOnBothBuilds "the Linux bulletin and the one $twin_label differ"
  fi
  run_case AnOldLongerBulletinIsReplacedByTheGoldenOne sheet_and_long_old_bulletin \
    "$both" 0 "$no_output" score.txt="$sample" score.ans="$golden"
  run_case SevenLineSheet seven_lines "$both" 1 \
    "$(report "Input past end of file" read_rank_row | expect seven-lines)" \
    score.txt="$(first_lines 7 "$sample" | expect seven-line-sheet)" \
    score.ans="$(first_lines 7 "$golden" | expect seven-line-bulletin)"
  run_case EmptySheet empty_sheet "$both" 1 \
    "$(report "Input past end of file" read_title | expect empty-sheet)" \
    score.txt="$no_output" score.ans="$no_output"
  run_case NineteenLinesWhoseLine19HoldsAColon nineteen_lines "$both" 1 \
    "$(report "Input past end of file" read_line_20 | expect nineteen-lines)" \
    score.txt="$(first_lines 19 "$sample" | expect nineteen-line-sheet)" \
    score.ans="$(first_lines 19 "$golden" | expect nineteen-line-bulletin)"
  run_case BlankLine16 blank_line_16 "$both" 1 \
    "$(report "Illegal function call" record_with 0 | expect blank-line-16)" \
    score.txt="$(sed '16s/.*/\r/' "$sample" | expect blank-line-16-sheet)" \
    score.ans="$(first_lines 15 "$golden" | expect fifteen-line-bulletin)"
  run_case MissingSheetLeavesTheOldBulletin old_bulletin_only "$both" 1 \
    "$(report "File not found" open_score_sheet | expect missing-sheet)" score.ans="$yesterday"
  run_case MissingSheetCreatesNoBulletin nothing "$both" 1 \
    "$work/expected/missing-sheet"
  run_case SheetThatIsADirectory sheet_directory "$both" 1 \
    "$(report "Path/File access error" open_score_sheet | expect sheet-directory)" \
    score.txt=directory score.ans="$yesterday"
  run_case BulletinThatIsADirectory bulletin_directory "$both" 1 \
    "$(report "Path/File access error" open_bulletin | expect bulletin-directory)" \
    score.txt="$sample" score.ans=directory
  run_case ReadOnlyBulletinIsLeftAsItWas read_only_bulletin "$both" 1 \
    "$work/expected/bulletin-directory" score.txt="$sample" score.ans="$yesterday"

  echo "== keeping the old bulletin until the new one is complete (-k)"
  keeping_old KeptSampleRunGivesTheGoldenBulletin sheet_only "$both" 0 "$no_output" \
    score.txt="$sample" score.ans="$golden"
  keeping_old KeptOldBulletinIsReplacedWhole sheet_and_long_old_bulletin "$both" 0 \
    "$no_output" score.txt="$sample" score.ans="$golden"
  keeping_old KeptBulletinSurvivesASheetThatEndsEarly nineteen_lines_and_old_bulletin "$both" 1 \
    "$work/expected/nineteen-lines" score.txt="$work/expected/nineteen-line-sheet" \
    score.ans="$yesterday"
  keeping_old KeptRunMakesNoBulletinOfASheetThatEndsEarly nineteen_lines "$both" 1 \
    "$work/expected/nineteen-lines" score.txt="$work/expected/nineteen-line-sheet"
  keeping_old KeptUpperCaseBulletinIsReplacedUnderItsName upper_case_bulletin "$both" 0 \
    "$no_output" score.txt="$sample" SCORE.ANS="$golden"
  # What a killed run left under the new file's name is removed, and a new file made there.
  keeping_old KeptLeftoverNewFileIsRemovedForANewOne leftover_new_file "$both" 0 \
    "$no_output" score.txt="$sample" score.ans="$golden"
  keeping_old KeptLeftoverNewFileIsRemovedWhereThereIsNoBulletin \
    leftover_new_file_without_bulletin "$both" 0 "$no_output" score.txt="$sample" \
    score.ans="$golden"
  # Linux removes a read-only file from a folder the run may write; Windows does not, and the
  # bulletin is then written in place.
  printf 'the part a killed run wrote' | expect leftover >/dev/null
  keeping_old KeptReadOnlyLeftoverNewFileIsRemovedOnLinux read_only_leftover_new_file \
    "$(builds_on linux)" 0 "$no_output" score.txt="$sample" score.ans="$golden"
  keeping_old KeptReadOnlyLeftoverNewFileIsLeftOnWindows read_only_leftover_new_file \
    "$(builds_on windows)" 0 "$no_output" score.txt="$sample" score.ans="$golden" \
    "$new_file_name"="$work/expected/leftover"
  keeping_old KeptSecondNameUnderTheNewFileNameIsRemovedNotWritten new_file_name_is_a_hard_link \
    "$both" 0 "$no_output" score.txt="$sample" score.ans="$golden" kept.txt="$yesterday"
  keeping_old KeptLinkUnderTheNewFileNameIsRemovedNotFollowed new_file_name_is_a_symbolic_link \
    "$(builds_on linux)" 0 "$no_output" score.txt="$sample" score.ans="$golden" \
    kept.txt="$yesterday"
  # Wine would remove what a Linux symbolic link leads to: the link is left, the bulletin written
  # in place.
  keeping_old KeptLinkUnderTheNewFileNameIsLeftUnderWine new_file_name_is_a_symbolic_link \
    "$(builds_on windows)" 0 "$no_output" score.txt="$sample" score.ans="$golden" \
    kept.txt="$yesterday" "$new_file_name"=link:kept.txt
  keeping_old KeptDirectoryUnderTheNewFileNameIsRefused new_file_name_is_a_directory \
    "$both" 1 "$(report "Path/File access error" create_new_file | expect new-file-directory)" \
    score.txt="$sample" score.ans="$yesterday" "$new_file_name"=directory
  # The link stays a link: the bulletin takes the place of the file it leads to (Windows writes
  # it in place, through the link).
  keeping_old KeptBulletinThroughALinkReplacesWhatItLeadsTo bulletin_is_a_symbolic_link \
    "$both" 0 "$no_output" score.txt="$sample" score.ans=link:kept.ans kept.ans="$golden"
  keeping_old KeptReadOnlyBulletinIsRefusedAsAPlainRunRefusesIt read_only_bulletin "$both" 1 \
    "$work/expected/bulletin-directory" score.txt="$sample" score.ans="$yesterday"

  echo "== names in another case"
  run_case UpperCaseSheetMakesALowerCaseBulletin upper_case_sheet "$both" 0 \
    "$no_output" SCORE.TXT="$sample" score.ans="$golden"
  run_case AnUpperCaseBulletinIsTakenOver upper_case_bulletin "$both" 0 "$no_output" \
    score.txt="$sample" SCORE.ANS="$golden"
  # Linux refuses to guess between two spellings; Windows names ignore case, so Wine opens
  # whichever of the two it meets first.
  run_case TwoSpellingsOfTheSheetOnLinux two_case_variants_of_the_sheet "$(builds_on linux)" 1 \
    "$work/expected/missing-sheet" SCORE.TXT="$sample" Score.Txt="$sample"
  run_case TwoSpellingsOfTheSheetOnWindows two_case_variants_of_the_sheet \
    "$(builds_on windows)" 0 "$no_output" SCORE.TXT="$sample" Score.Txt="$sample" \
    score.ans="$golden"

  echo "== the same bytes from both builds"
  run_parity LfLineEndsMakeOneLine lf_line_ends
  run_parity CrOnlyLineEnds cr_only_line_ends
  run_parity CtrlZEndsTheSheet ctrl_z_inside
  run_parity NulBytesDroppedHighBytesKept nul_bytes_and_high_bytes
  run_parity ALineTooLongToRead line_too_long
  run_parity Line20WithZeroInColumn27Blinks line_20_blinks
}
