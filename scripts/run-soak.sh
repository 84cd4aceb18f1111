#!/usr/bin/env bash
# Builds the optimised tree build/release and runs the soak: one hub, six
# bridges, random faults on all of them at once for the given number of
# seconds (default 600), every byte accounted for. Prints Markdown for
# bench/RESULTS.md (also kept in build/release/soak-results.md) and exits 1
# when any difference is unexplained. More options go to the soak run, e.g.
# `bash scripts/run-soak.sh 120 --seed=7` (see build/release/bench/brisko-soak --help).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
if [[ $# -gt 0 && $1 != -* ]]; then
  seconds=$1
  shift
fi

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target brisko_soak
build/release/bench/brisko-soak "$seconds" --bridges=6 "$@" | tee build/release/soak-results.md
