#!/usr/bin/env bash
# Measures vortalix against a floor (a static C program that copies score.txt to score.ans in
# 512-byte blocks) and against cat, on the sample score sheet, the largest sheet that converts
# completely, and a 1 GB sheet without a line end. Prints a Markdown report; with a file name
# as argument, writes it there too. Needs hyperfine, valgrind, strace and GNU time; installs
# them from Debian's packages when missing.
#
#   bash bench/run.sh [docs/benchmarks.md]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
report="${1:-}"

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v valgrind >/dev/null || need+=(valgrind)
command -v strace >/dev/null || need+=(strace)
[[ -x /usr/bin/time ]] || need+=(time)
if ((${#need[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

# In memory when the machine has room: the 1 GB sheet is copied a few times.
work="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DVORTALIX_TESTS=OFF >/dev/null
cmake --build "$work/build" -j2 --target vortalix >/dev/null
vortalix="$work/build/vortalix"
floor="$work/floor"
cc -O2 -static -o "$floor" "$root/bench/floor.c"
cat_path="$(command -v cat)"

inputs=(sample worst huge)
for input in "${inputs[@]}"; do mkdir -p "$work/$input"; done
python3 "$root/bench/make_inputs.py" "$work/sample" "$work/worst" "$work/huge" \
  "$root/examples/score.txt"

# One measurement of one program on one input, as "wall instructions syscalls rss_kib status".
measure() {
  local program="$1" input="$2" runs="$3" warmup="$4"
  local folder="$work/$input"
  local -a command
  # cat writes the copy to its standard output, so that goes to the file; the others write
  # score.ans themselves and nothing to standard output.
  local output=/dev/null
  case "$program" in
    vortalix) command=("$vortalix") ;;
    floor) command=("$floor") ;;
    cat) command=("$cat_path" score.txt) output="$folder/score.ans" ;;
  esac
  cd "$folder"
  rm -f score.ans
  local status=0
  "${command[@]}" >"$output" 2>/dev/null </dev/null || status=$?

  local hyperfine_output=null
  [[ "$program" == cat ]] && hyperfine_output="$output"
  hyperfine -N --warmup "$warmup" --runs "$runs" --output="$hyperfine_output" \
    --export-json "$work/time.json" -i "${command[*]}" >/dev/null 2>&1
  local wall
  wall=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' \
    "$work/time.json")

  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "${command[@]}" \
    >"$output" 2>"$work/callgrind.log" </dev/null || true
  local instructions
  instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.log")

  strace -f -c -o "$work/strace.out" "${command[@]}" >"$output" 2>/dev/null </dev/null || true
  local syscalls
  syscalls=$(awk '$NF == "total" { print $4 }' "$work/strace.out")

  /usr/bin/time -f '%M' -o "$work/rss" "${command[@]}" >"$output" 2>/dev/null </dev/null || true
  local rss
  rss=$(tail -n 1 "$work/rss")

  echo "$wall $instructions $syscalls $rss $status"
}

{
  echo "| input | program | median wall time | instructions | system calls | peak RSS | exit status |"
  echo "|---|---|---:|---:|---:|---:|---:|"
  for input in "${inputs[@]}"; do
    runs=200 warmup=3
    [[ "$input" == huge ]] && runs=3 warmup=0
    for program in vortalix floor cat; do
      read -r wall instructions syscalls rss status < <(measure "$program" "$input" "$runs" "$warmup")
      printf '| %s | %s | %.3f ms | %s | %s | %s KiB | %s |\n' "$input" "$program" \
        "$(python3 -c "print($wall * 1000)")" "$instructions" "$syscalls" "$rss" "$status"
      echo "$input $program $wall $instructions $syscalls $rss $status" >>"$work/raw"
    done
  done
  echo
  python3 - "$work/raw" <<'PYTHON'
import sys
rows = {}
for line in open(sys.argv[1]):
    input_, program, wall, instructions, syscalls, rss, status = line.split()
    rows[input_, program] = (float(wall), int(instructions), int(syscalls), int(rss))
def ratio(input_, column):
    return rows[input_, "vortalix"][column] / rows[input_, "floor"][column]
sample, worst = "sample", "worst"
checks = [
    ("sample: instructions at most 1.5 x the floor's", ratio(sample, 1), ratio(sample, 1) <= 1.5),
    ("sample: median wall time at most 1.2 x the floor's", ratio(sample, 0), ratio(sample, 0) <= 1.2),
    ("sample: peak resident memory at most 1 MiB", rows[sample, "vortalix"][3] / 1024,
     rows[sample, "vortalix"][3] <= 1024),
    ("sample: at most 8 system calls beyond the floor's",
     rows[sample, "vortalix"][2] - rows[sample, "floor"][2],
     rows[sample, "vortalix"][2] - rows[sample, "floor"][2] <= 8),
    ("worst case: instructions at most 2 x the floor's", ratio(worst, 1), ratio(worst, 1) <= 2.0),
]
print("| target | measured | met |")
print("|---|---:|---|")
for name, value, met in checks:
    print(f"| {name} | {value:.2f} | {'yes' if met else 'NO'} |")
PYTHON
} | tee "$work/report.md"

[[ -n "$report" ]] && cp "$work/report.md" "$report"
exit 0
