#!/usr/bin/env bash
# Builds the CUSE serial device and its tests (dev preset) and runs them in a
# VM booted from Debian's own kernel, which has CUSE (the machines' kernel
# does not): the device's contract through GoogleTest and through pyserial.
# Prints each test and one line "N passed, N failed". As root on Debian 12;
# installs what is missing. BRISKO_VM_BOOTS=N boots N times in a row (all
# must pass), to check that the harness is steady.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j4 --target brisko_cuse_device_tests brisko-cuse-test-server

tests_dir="$PWD/build/dev/tests/driver/cuse"
boots="${BRISKO_VM_BOOTS:-1}"
for ((boot = 1; boot <= boots; boot++)); do
  ((boots == 1)) || echo "boot $boot of $boots"
  python3 scripts/vm/vm_run.py --timeout=240 \
    "device_contract=$tests_dir/brisko_cuse_device_tests" \
    "pyserial_contract=python3 $PWD/tests/driver/cuse/pyserial_contract.py $tests_dir/brisko-cuse-test-server"
done
