#!/usr/bin/env bash
# Runs the fuzzers, each for SECONDS, and fails if any of them finds a crash,
# a broken property, a leak, a time-out (5 s for one input) or runs out of
# memory (2 GiB).
#
#   tests/fuzz/run.sh SECONDS [fuzzer...]      default: every fuzzer
#
# Each fuzzer starts from a scratch copy of its committed seed corpus, so a
# run does not grow the committed one; FUZZ_MERGE=1 merges what a run found
# that adds coverage back into tests/fuzz/corpus/. An input that fails is kept
# in tests/fuzz/artifacts/; replay it with `build/fuzz/tests/fuzz/<fuzzer> FILE`.
#
# Environment: FUZZ_BUILD (default build/fuzz, the "fuzz" preset's directory),
# FUZZ_JOBS (fuzzers run side by side; default the number of cores).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
all=(fuzz_receive fuzz_greeting fuzz_sim_commands)

if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ || $1 -lt 1 ]]; then
  echo "usage: $0 SECONDS [fuzzer...]   (fuzzers: ${all[*]})" >&2
  exit 2
fi
seconds=$1
shift
fuzzers=("$@")
[[ ${#fuzzers[@]} -gt 0 ]] || fuzzers=("${all[@]}")

build=${FUZZ_BUILD:-$root/build/fuzz}
[[ $build = /* ]] || build=$root/$build
jobs=${FUZZ_JOBS:-$(nproc)}
artifacts=$here/artifacts
scratch=$build/fuzz-run
mkdir -p "$artifacts" "$scratch"

for f in "${fuzzers[@]}"; do
  if [[ ! -x $build/tests/fuzz/$f ]]; then
    echo "$f is not built in $build; run: cmake --preset fuzz && cmake --build --preset fuzz" >&2
    exit 2
  fi
done

run_one() {
  local f=$1 corpus=$scratch/$1/corpus log=$scratch/$1/log
  rm -rf "${scratch:?}/$f"
  mkdir -p "$corpus"
  cp "$here/corpus/$f/"* "$corpus/"
  local status=0
  "$build/tests/fuzz/$f" "$corpus" \
    -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$f-" >"$log" 2>&1 || status=$?
  echo "$status" >"$scratch/$f/status"
}

# Side by side, at most $jobs at a time.
running=0
for f in "${fuzzers[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$f" &
  running=$((running + 1))
done
wait

failed=0
passed=0
broken=0
total=0
printf '%-18s %14s %8s %8s %8s  %s\n' fuzzer "inputs tried" "exec/s" cov ft result
for f in "${fuzzers[@]}"; do
  log=$scratch/$f/log
  status=$(cat "$scratch/$f/status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  if [[ $status -eq 0 ]]; then
    result=ok
  else
    result="FAILED (exit $status)"
    failed=1
  fi
  if [[ $status -eq 0 ]]; then passed=$((passed + 1)); else broken=$((broken + 1)); fi
  printf '%-18s %14s %8s %8s %8s  %s\n' "$f" "${runs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" \
    "$result"
  total=$((total + ${runs:-0}))
  if [[ $status -ne 0 ]]; then
    echo "--- $f: end of $log" >&2
    grep -vE '^#[0-9]+ ' "$log" | tail -40 >&2
    ls -1 "$artifacts/$f-"* 2>/dev/null | sed 's/^/    kept: /' >&2 || true
  fi
done
echo "inputs tried: $total in all, ${seconds} s per fuzzer"
echo "fuzzers: $passed passed, $broken failed"

if [[ ${FUZZ_MERGE:-0} = 1 && $failed -eq 0 ]]; then
  for f in "${fuzzers[@]}"; do
    "$build/tests/fuzz/$f" -merge=1 "$here/corpus/$f" "$scratch/$f/corpus" \
      >"$scratch/$f/merge.log" 2>&1
    echo "$f: $(grep -o 'added [0-9]* new units' "$scratch/$f/merge.log" || echo merged)"
  done
fi
exit $failed
