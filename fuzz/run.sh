#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of seconds (default 60)
# on a copy of its seed corpus; fails when a target finds a crash, a sanitizer report or a hang.
# Usage: bash fuzz/run.sh [seconds]   (VORTALIX_FUZZ_BUILD names another build folder)
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORTALIX_FUZZ_BUILD:-$root/build-fuzz}
targets=(line_reader conversion)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORTALIX_FUZZ=ON -DVORTALIX_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/%/_fuzzer}"

failed=0
summary=()
for target in "${targets[@]}"; do
  # The fuzzer adds what it finds to a copy, never to the seeds in the repository.
  work=$build/fuzz-work/$target
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$root/fuzz/corpus/$target/"* "$work/corpus/"

  echo "== $target: $seconds s"
  status=0
  # Lines past 32767 bytes must be reachable; a run over 10 s on one input is a hang.
  "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len=70000 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" \
    >"$work/log" 2>&1 || status=$?

  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$work/log" | tail -n 1 || true)
  if ((status != 0)); then
    failed=1
    tail -n 60 "$work/log"
    echo "$target FAILED (exit $status); the input is in $work/artifacts/:"
    ls -l "$work/artifacts/"
    summary+=("$target: FAILED, exit $status, ${executions:-?} executions, ${coverage:-no coverage}")
  else
    summary+=("$target: ${executions:-?} executions in $seconds s, ${coverage:-no coverage}")
  fi
done

echo "== summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
