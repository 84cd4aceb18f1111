#!/usr/bin/env bash
# Builds the optimised tree build/release and runs the benchmark: our hub
# against socat (the relay a user would take instead) and against the limit
# (the benchmark's own minimal relay), interleaved with an A/A run of socat
# against itself, each relay round also with a CPU hog on each core, plus
# packet forming, pacing and start-up figures. Prints one Markdown table
# (also kept in build/release/bench-results.md).
# Takes several minutes; arguments go to the benchmark (e.g. --rounds=3, --only=rtt,idle,
# --load=quiet; see build/release/bench/brisko-bench --help).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# The reference relay is needed by the benchmark alone.
if ! dpkg-query -W -f='${Status}' socat 2>/dev/null | grep -q "install ok installed"; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends socat
fi

cmake --preset release
cmake --build --preset release --target brisko_bench
build/release/bench/brisko-bench "$@" | tee build/release/bench-results.md
