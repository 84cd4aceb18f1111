#!/usr/bin/env bash
# Builds the CUSE serial device and its tests and runs them in a VM booted
# from Debian's own kernel, which has CUSE (the machines' kernel does not):
# the device's contract through GoogleTest and through pyserial, picocom on
# the device, the port keeper's cuse ports, and the bridges' CUSE ports
# through the installed programs, once for each build preset named in
# BRISKO_VM_PRESETS (default "dev"; .ci/run adds "asan"). Prints each test and one line "N passed, N failed"; exit status
# 0 when all passed. As root on Debian 12; installs what is missing.
# BRISKO_VM_BOOTS=N boots N times in a row (all must pass), to check that the
# harness is steady.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# brisko itself comes from the dev build: the asan build has no Qt programs,
# and the programs under test there are its driver tools.
cmake --preset dev >/dev/null
cmake --build --preset dev -j4 --target brisko
brisko="$PWD/build/dev/bin/brisko"
vm="$PWD/tests/vm"
tests=()
for preset in ${BRISKO_VM_PRESETS:-dev}; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j4 --target brisko_cuse_device_tests brisko-cuse-test-server brisko-cuse-open \
    brisko-hub brisko-pairs brisko-ports brisko-port-contract
  built="$PWD/build/$preset/tests/driver/cuse"
  driver="$PWD/build/$preset/bin/driver"
  tests+=("${preset}_device_contract=$built/brisko_cuse_device_tests"
          "${preset}_pyserial_contract=python3 $PWD/tests/driver/cuse/pyserial_contract.py $built/brisko-cuse-test-server"
          "${preset}_private_device=python3 $PWD/tests/driver/cuse/private_device.py $PWD/build/$preset/bin/driver/brisko-cuse-open $built/brisko-cuse-test-server"
          "${preset}_picocom_device=python3 $vm/picocom_device.py $built/brisko-cuse-test-server"
          "${preset}_bridge_port=python3 $vm/vm_user.py $brisko $driver 1000 python3 $vm/bridge_port.py $built/brisko-port-contract"
          "${preset}_other_user=python3 $vm/other_user.py $brisko $driver")
  # The port keeper's cuse ports, with the real keeper and privileged step.
  cmake --build --preset "$preset" -j4 --target brisko_keeper_cuse_tests
  tests+=("${preset}_keeper_cuse_port=$PWD/build/$preset/tests/driver/ports/brisko_keeper_cuse_tests")
done

boots="${BRISKO_VM_BOOTS:-1}"
for ((boot = 1; boot <= boots; boot++)); do
  ((boots == 1)) || echo "boot $boot of $boots"
  python3 scripts/vm/vm_run.py --timeout=600 "${tests[@]}"
done
