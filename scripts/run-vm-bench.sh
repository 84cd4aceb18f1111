#!/usr/bin/env bash
# The benchmark inside the VM of run-vm-tests.sh (Debian's kernel, which has
# CUSE): the same rows once with the hub's bridges on pseudo-terminal ports
# and once on CUSE ports, in one boot, so that the two kinds of port are
# measured on the same machine, kernel and hub build. Prints both tables
# (kept in build/vm-bench/share/bench_<kind>.log). Arguments go to the
# benchmark (default: throughput, round trips and idle, quiet, 3 rounds).
# Under TCG every figure is far slower than on the host: compare the two
# kinds with each other, not with the host's rows. As root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j4 --target brisko_bench brisko-hub brisko-pairs brisko-ports brisko-cuse-open

options=("$@")
((${#options[@]})) || options=(--only=throughput,rtt,idle --load=quiet --rounds=3 --mib=16 --round-trips=500 --idle-rounds=3)
bench="$PWD/build/release/bench/brisko-bench"
tests=()
for kind in pty cuse; do
  tests+=("bench_$kind=$bench ${options[*]} --ports=$kind")
done
status=0
python3 scripts/vm/vm_run.py --timeout=1500 --work=build/vm-bench "${tests[@]}" || status=$?
for kind in pty cuse; do
  echo "== $kind ports"
  cat "build/vm-bench/share/bench_$kind.log"
done
exit "$status"
