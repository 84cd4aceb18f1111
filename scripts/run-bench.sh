#!/usr/bin/env bash
# Builds the optimised tree build/release and runs the benchmark: our hub
# against socat (the relay a user would take instead), interleaved with an
# A/A run of socat against itself, plus packet forming, pacing and start-up
# figures. Prints one Markdown table (also kept in build/release/bench-results.md).
# Takes a few minutes; arguments go to the benchmark (e.g. --rounds=3, --only=rtt,idle;
# see build/release/bench/brisko-bench --help).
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
