#!/bin/bash
# Photographs the manager's main window as a user sees it.
#
# Starts BriskoManager from a build tree under a private Xvfb display, over a
# staged copy whose store holds three bridges (servers on 127.0.0.1) and whose
# driver folder holds fake tools, selects the first row, and saves a PNG.
# Nothing of the user's own configuration is read or written.
#
# Usage: scripts/screenshot-manager.sh [build dir] [output PNG]
#        (defaults: build, manager.png)
set -euo pipefail

build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-manager.png}")
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "screenshot-manager: $tool is not installed" >&2; exit 2; }
done
for file in "$build/bin/BriskoManager" "$build/tests/support/brisko_fake_tool"; do
  [[ -x $file ]] || { echo "screenshot-manager: $file is missing; build the project first" >&2; exit 2; }
done

stage=$(mktemp -d "${TMPDIR:-/tmp}/brisko shot XXXXXX")
xvfb_pid=""
manager_pid=""
cleanup() {
  # Only the two processes started here are ended. A process ended by a
  # signal makes `wait` fail: that must not stop the cleanup.
  set +e
  for pid in $manager_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$stage"
}
trap cleanup EXIT

mkdir -p "$stage/app/driver" "$stage/config/Halvern" "$stage/state" "$stage/runtime"
chmod 700 "$stage/runtime"
cp "$build/bin/BriskoManager" "$stage/app/"
# A fake port-pair tool; no hub, so the window opens stopped.
cp "$build/tests/support/brisko_fake_tool" "$stage/app/driver/brisko-pairs"

# The store as the manager writes it: one section per bridge slot.
bridge() {  # slot com port name index
  printf '%s\\Index=%s\n%s\\COM=%s\n%s\\Baud=9600\n%s\\Emulate=1\n%s\\Connect=0\n%s\\IP=127.0.0.1\n' \
    "$1" "$5" "$1" "$2" "$1" "$1" "$1" "$1"
  printf '%s\\Port=%s\n%s\\Delay=500\n%s\\TXDelay=10\n%s\\RXDelay=10\n%s\\Name=%s\n' \
    "$1" "$3" "$1" "$1" "$1" "$1" "$4"
}
{
  echo "[Bridges]"
  bridge 1 COM3 40003 "Scale" 1
  bridge 2 COM10 40010 "Label printer" 2
  bridge 3 COM2 40002 "" 3
} >"$stage/config/Halvern/Brisko Manager.conf"

# Xvfb picks a free display and writes its number to the given descriptor.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$stage/display" 2>"$stage/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $stage/display ]] && break; sleep 0.1; done
[[ -s $stage/display ]] || { echo "screenshot-manager: Xvfb did not start" >&2; cat "$stage/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$stage/display")"

env XDG_CONFIG_HOME="$stage/config" XDG_STATE_HOME="$stage/state" XDG_RUNTIME_DIR="$stage/runtime" \
  HOME="$stage" QT_QPA_PLATFORM=xcb "$stage/app/BriskoManager" >"$stage/manager.log" 2>&1 &
manager_pid=$!

# The first start of a Qt program builds the font cache: allow for it.
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Brisko Manager - Halvern Ltd$' | head -n1)
[[ -n $window ]] || { echo "screenshot-manager: the window did not appear" >&2; cat "$stage/manager.log" >&2; exit 1; }
sleep 1
# Select the first row (list at 8,24 in the group box at 8,8, below the menu bar
# and the list heading).
xdotool mousemove --window "$window" 40 74 click 1
xdotool mousemove --window "$window" 300 280
sleep 0.5
import -window "$window" "$out"
echo "$out"
