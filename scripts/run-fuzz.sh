#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target it lists for a bounded
# time, each over a fresh copy of its committed seed corpus in the build
# folder, so that a run never writes into the repository. Fails on any
# crash, leak, timeout, memory excess or sanitizer report, and prints one
# line per target.
#
#   scripts/run-fuzz.sh [seconds per target]        (default 60)
#
# FUZZ_JOBS sets how many targets run at once (default: one per core).
# A failing target's input is kept in build/fuzz/fuzz/run/<target>/artifacts/;
# replay it with build/fuzz/fuzz/fuzz_<target> <input>.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
parallel=${FUZZ_JOBS:-$(nproc)}
if [[ ! $seconds =~ ^[1-9][0-9]*$ || ! $parallel =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/run-fuzz.sh [seconds per target]   (FUZZ_JOBS=<targets at once>)" >&2
  exit 2
fi

cmake --preset fuzz
cmake --build --preset fuzz

run=build/fuzz/fuzz/run
rm -rf "$run"
mkdir -p "$run"

# Runs one target; its output goes to <run>/<name>/log, its exit status to <run>/<name>/status.
fuzz_target() {
  local name=$1 program=$2
  local dir=$run/$name
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp -R "tests/fuzz/corpus/$name/." "$dir/corpus/"
  local status=0
  # -timeout: one input taking this long is a hang; -rss_limit_mb: a runaway allocation is a failure.
  UBSAN_OPTIONS=print_stacktrace=1 "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "$dir/corpus" >"$dir/log" 2>&1 || status=$?
  echo "$status" >"$dir/status"
}

names=()
while read -r name program; do
  names+=("$name")
  fuzz_target "$name" "$program" &
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
done <build/fuzz/fuzz/targets.txt
wait

# One line per target, from libFuzzer's last status line and final statistics.
failed=()
for name in "${names[@]}"; do
  dir=$run/$name
  log=$dir/log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  coverage=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  corpus=$(find "$dir/corpus" -type f | wc -l)
  seeds=$(find "tests/fuzz/corpus/$name" -type f | wc -l)
  if [[ $(cat "$dir/status") == 0 ]]; then
    result=ok
  else
    result="FAILED (exit $(cat "$dir/status"))"
    failed+=("$name")
  fi
  printf 'fuzz_%-14s %s: %s runs in %s s, %s, corpus %s inputs from %s seeds\n' \
    "$name" "$result" "${runs:-?}" "$seconds" "${coverage:-cov: ?}" "$corpus" "$seeds"
done

for name in "${failed[@]}"; do
  echo
  echo "=== fuzz_$name: end of its log ($run/$name/log)"
  tail -n 60 "$run/$name/log"
  echo "=== input kept: $(ls "$run/$name/artifacts/")"
done
((${#failed[@]} == 0))
