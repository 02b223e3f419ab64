#!/usr/bin/env bash
# Measures vortalix against two floors and against cat: the floor (bench/floor.c, a static C
# program that copies score.txt to score.ans in 512-byte blocks) and the scan floor
# (bench/scan_floor.c, a static C program that does vortalix's whole job with a vectorised line
# scan). Inputs: the sample with an old bulletin in place, also converted with --keep-old, and
# again with a bulletin that has a second name, which --keep-old writes in place; three runs that
# fail (no score sheet, a line 17 that is refused, a sheet one line short), the largest sheet
# that converts completely, and a 1 GB sheet without a line end. First checks that the scan floor makes
# vortalix's bulletins (bench/check_scan_floor.sh) and stops when it does not. Prints a
# Markdown report; with a file name as argument, writes it there too. Needs hyperfine,
# valgrind, strace and GNU time; installs them from Debian's packages when missing.
#
#   bash bench/run.sh [docs/benchmarks.md]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The report's name is taken before the measurements change folder.
report="${1:+$(realpath -m -- "$1")}"

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v valgrind >/dev/null || need+=(valgrind)
command -v strace >/dev/null || need+=(strace)
[[ -x /usr/bin/time ]] || need+=(time)
if ((${#need[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

# The inputs in memory when the machine has room: the 1 GB sheet is copied a few times.
work="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
# The programs on the disk, where an installed program is, as cat is: the pages of a program
# that a run counts as resident depend on the file system it is read from, and on tmpfs a run
# that executes a little more code has all of it counted.
programs="$(mktemp -d -p "$root" build-bench.XXXXXX)"
trap 'rm -rf "$work" "$programs"' EXIT

cmake -S "$root" -B "$programs/build" -DCMAKE_BUILD_TYPE=Release -DVORTALIX_TESTS=OFF >/dev/null
cmake --build "$programs/build" -j2 --target vortalix >/dev/null
vortalix="$programs/build/vortalix"
floor="$programs/floor"
scan_floor="$programs/scan_floor"
cc -O2 -static -o "$floor" "$root/bench/floor.c"
cc -O2 -static -o "$scan_floor" "$root/bench/scan_floor.c"
cat_path="$(command -v cat)"

# The scan floor is a floor only while it does the same work: stop unless it does.
bash "$root/bench/check_scan_floor.sh" "$vortalix" "$scan_floor" >&2

inputs=(sample linked missing line17 short worst huge)
python3 "$root/bench/make_inputs.py" "$work" "$root/examples"

# Every measured command runs in this small, fixed environment: a static program's start-up
# walks its environment, so the count of instructions would otherwise move with the caller's.
clean=(env -i PATH=/usr/bin:/bin)

# The failing runs must fail as they are meant to, or their figures measure something else.
expect_failure() {
  local input="$1" message="$2" output status=0
  cd "$work/$input"
  cp old.ans score.ans
  output="$("${clean[@]}" "$vortalix" </dev/null 2>&1)" || status=$?
  if [[ "$status" != 1 || "$output" != *"$message"* ]]; then
    echo "bench: the $input sheet should fail with \"$message\" and status 1;" \
      "vortalix printed \"$output\" with status $status" >&2
    exit 1
  fi
}
expect_failure missing "File not found in module VORTALIX at address 0001:0010"
expect_failure line17 "Illegal function call in module VORTALIX at address 0001:0164"
expect_failure short "Input past end of file in module VORTALIX at address 0001:0070"

# One measurement of one program on one input, as "wall instructions syscalls rss_kib status".
# A folder with an old bulletin (old.ans) gets it back as score.ans before every run; in the
# others each run starts without one.
measure() {
  local program="$1" input="$2" runs="$3" warmup="$4"
  local folder="$work/$input"
  local -a command
  # cat writes the copy to its standard output, so that goes to the file; the others write
  # score.ans themselves and nothing to standard output.
  local output=/dev/null
  case "$program" in
    vortalix) command=("$vortalix") ;;
    "vortalix -k") command=("$vortalix" -k) ;;
    floor) command=("$floor") ;;
    "scan floor") command=("$scan_floor") ;;
    cat) command=("$cat_path" score.txt) output="$folder/score.ans" ;;
  esac
  cd "$folder"
  local -a prepare=(rm -f score.ans)
  [[ -f old.ans ]] && prepare=(cp old.ans score.ans)
  [[ -f prepare.sh ]] && prepare=(sh prepare.sh)
  "${prepare[@]}"
  local status=0
  "${clean[@]}" "${command[@]}" >"$output" 2>/dev/null </dev/null || status=$?

  local hyperfine_output=null
  local -a hyperfine_prepare=(--prepare "${prepare[*]}")
  if [[ "$program" == cat ]]; then
    # hyperfine holds the output file open across the runs: leave it in place.
    hyperfine_output="$output"
    hyperfine_prepare=()
  fi
  "${clean[@]}" hyperfine -N --warmup "$warmup" --runs "$runs" --output="$hyperfine_output" \
    "${hyperfine_prepare[@]}" --export-json "$work/time.json" -i "${command[*]}" >/dev/null 2>&1
  local wall
  wall=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' \
    "$work/time.json")

  "${prepare[@]}"
  "${clean[@]}" valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "${command[@]}" >"$output" 2>"$work/callgrind.log" </dev/null || true
  local instructions
  instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.log")

  "${prepare[@]}"
  "${clean[@]}" strace -f -c -o "$work/strace.out" "${command[@]}" >"$output" 2>/dev/null \
    </dev/null || true
  local syscalls
  syscalls=$(awk '$NF == "total" { print $4 }' "$work/strace.out")
  # Kept, for the listing of the calls of the runs with and without --keep-old.
  cp "$work/strace.out" "$work/strace-$input-${program// /_}.out"

  # The peak resident memory moves by a few pages from run to run, with the pages of the program
  # that happen to be mapped: the median of seven runs.
  local rss
  local -a peaks=()
  for _ in 1 2 3 4 5 6 7; do
    "${prepare[@]}"
    "${clean[@]}" /usr/bin/time -f '%M' -o "$work/rss" "${command[@]}" >"$output" 2>/dev/null \
      </dev/null || true
    peaks+=("$(tail -n 1 "$work/rss")")
  done
  rss=$(printf '%s\n' "${peaks[@]}" | sort -n | sed -n 4p)

  echo "$wall $instructions $syscalls $rss $status"
}

programs_for() {
  case "$1" in
    sample) echo "vortalix|vortalix -k|floor|scan floor|cat" ;;
    linked) echo "vortalix|vortalix -k" ;;
    worst | huge) echo "vortalix|floor|scan floor|cat" ;;
    *) echo "vortalix|floor|scan floor" ;;
  esac
}

{
  # What was measured, where: the product's files decide whether the commit says it all.
  commit="$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  changed="$(git -C "$root" status --porcelain -- app convert textio host CMakeLists.txt \
    2>/dev/null || true)"
  [[ -z "$changed" ]] || commit+=" with uncommitted changes"
  libc="$(getconf GNU_LIBC_VERSION | cut -d' ' -f2)"
  echo "Measured on $(date -u +%Y-%m-%d) at commit $commit, on $(nproc) cores" \
    "($(uname -m), $(cc --version | head -n 1), glibc $libc)."
  echo
  for input in "${inputs[@]}"; do
    runs=200 warmup=3
    [[ "$input" == huge ]] && runs=3 warmup=0
    IFS='|' read -r -a programs <<<"$(programs_for "$input")"
    for program in "${programs[@]}"; do
      read -r wall instructions syscalls rss status \
        < <(measure "$program" "$input" "$runs" "$warmup")
      echo "$input|$program|$wall|$instructions|$syscalls|$rss|$status" >>"$work/raw"
    done
  done
  python3 - "$work/raw" "$work" <<'PYTHON'
import pathlib
import sys
rows = {}
order = []
for line in open(sys.argv[1]):
    input_, program, wall, instructions, syscalls, rss, status = line.rstrip("\n").split("|")
    rows[input_, program] = (float(wall), int(instructions), int(syscalls), int(rss), int(status))
    order.append((input_, program))

def beyond(input_, program, column):
    floor = rows.get((input_, "floor"), rows["sample", "floor"])
    return rows[input_, program][column] - floor[column]

print("| input | program | median wall time | instructions | beyond the floor | system calls "
      "| beyond the floor | peak RSS | exit status |")
print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
for input_, program in order:
    wall, instructions, syscalls, rss, status = rows[input_, program]
    print(f"| {input_} | {program} | {wall * 1000:.3f} ms | {instructions:,} "
          f"| {beyond(input_, program, 1):+,} | {syscalls} | {beyond(input_, program, 2):+} "
          f"| {rss} KiB | {status} |")
print()

vortalix = {input_: rows[input_, "vortalix"] for input_, program in order if program == "vortalix"}
sample = vortalix["sample"]
checks = []
for input_, what in (("missing", "no score sheet"), ("line17", "line 17 refused"),
                     ("short", "a sheet one line short")):
    checks.append((f"{what}: instructions at most the completed sample's ({sample[1]:,})",
                   f"{vortalix[input_][1]:,}", vortalix[input_][1] <= sample[1]))
kept = rows["sample", "vortalix -k"]
in_place = rows["linked", "vortalix -k"]
checks += [
    ("sample: at most 10 system calls beyond the floor's",
     f"{beyond('sample', 'vortalix', 2)}", beyond("sample", "vortalix", 2) <= 10),
    ("worst: instructions at most 1.5 x the scan floor's",
     f"{vortalix['worst'][1] / rows['worst', 'scan floor'][1]:.2f} x",
     vortalix["worst"][1] <= 1.5 * rows["worst", "scan floor"][1]),
    ("sample: median wall time at most 1.2 x the floor's",
     f"{sample[0] / rows['sample', 'floor'][0]:.2f} x",
     sample[0] <= 1.2 * rows["sample", "floor"][0]),
    ("sample: peak resident memory at most 1 MiB", f"{sample[3] / 1024:.2f} MiB",
     sample[3] <= 1024),
    ("sample, -k, renamed: instructions at most 1.02 x the plain run's",
     f"{kept[1] / sample[1]:.3f} x", kept[1] <= 1.02 * sample[1]),
    ("sample, -k, renamed: peak resident memory at most the plain run's + 64 KiB",
     f"{kept[3] - sample[3]:+} KiB", kept[3] <= sample[3] + 64),
    ("sample, -k, in place: peak resident memory at most the plain run's + 64 KiB",
     f"{in_place[3] - rows['linked', 'vortalix'][3]:+} KiB",
     in_place[3] <= rows["linked", "vortalix"][3] + 64),
]
print("| target | measured | met |")
print("|---|---:|---|")
for name, value, met in checks:
    print(f"| {name} | {value} | {'yes' if met else 'NO'} |")
print()

# No target for the sample's instructions: the scan floor's exact cost is the reference.
scan = rows["sample", "scan floor"][1]
print("| reference | instructions |")
print("|---|---:|")
print(f"| sample: the scan floor's, the least the whole job costs | {scan:,} |")
print(f"| sample: vortalix's beyond the scan floor's | {sample[1] - scan:+,} |")
print()

# The system calls of the sample without and with --keep-old, call by call, from strace -c.
def calls(input_, program):
    counts = {}
    path = pathlib.Path(sys.argv[2]) / f"strace-{input_}-{program.replace(' ', '_')}.out"
    for line in path.read_text().splitlines():
        words = line.split()
        if len(words) >= 5 and words[-1] != "total" and words[3].isdigit():
            counts[words[-1]] = int(words[3])
    return counts

columns = [("sample", "vortalix", "plain"), ("sample", "vortalix -k", "-k, renamed"),
           ("linked", "vortalix -k", "-k, in place")]
listed = [calls(input_, program) for input_, program, _ in columns]
print("| system call | " + " | ".join(title for _, _, title in columns) + " |")
print("|---|" + "---:|" * len(columns))
for name in sorted(set().union(*listed)):
    print(f"| {name} | " + " | ".join(str(counts.get(name, 0)) for counts in listed) + " |")
print("| total | " + " | ".join(str(sum(counts.values())) for counts in listed) + " |")
PYTHON
} | tee "$work/report.md"

if [[ -n "$report" ]]; then
  # The report replaces the figures below the marker line of the file; the text above stays.
  python3 - "$report" "$work/report.md" <<'PYTHON'
import pathlib
import sys
target, figures = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]).read_text()
marker = "<!-- bench/run.sh writes the figures below this line -->"
text = target.read_text() if target.exists() else ""
head = text.split(marker)[0] if marker in text else text
head = head.rstrip("\n") + "\n\n" if head else ""
target.write_text(head + marker + "\n\n" + figures)
PYTHON
fi
exit 0
