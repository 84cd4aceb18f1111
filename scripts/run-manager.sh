#!/usr/bin/env bash
# Installs what is missing, builds, and starts the manager. Without a display
# it starts a virtual one (Xvfb), saves a screenshot of the window and prints
# its path; the manager keeps running there until it is ended.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev

manager="$PWD/build/dev/bin/BriskoManager"
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec "$manager" "$@"
fi

display=":${BRISKO_XVFB_DISPLAY:-77}"
if [[ ! -e "/tmp/.X11-unix/X${display#:}" ]]; then
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/tmp/brisko-xvfb.log 2>&1 &
  for _ in $(seq 50); do [[ -e "/tmp/.X11-unix/X${display#:}" ]] && break; sleep 0.1; done
fi
export DISPLAY="$display"

"$manager" "$@" >/tmp/brisko-manager.log 2>&1 &
manager_pid=$!
if ! timeout 60 xdotool search --sync --onlyvisible --name "Brisko Manager" >/dev/null; then
  echo "BriskoManager showed no window within 60 s; its output:" >&2
  cat /tmp/brisko-manager.log >&2
  exit 1
fi
sleep 1  # let the first paint finish
shot="$PWD/build/brisko-manager.png"
import -window root "$shot"
echo "BriskoManager runs on the virtual display $display (pid $manager_pid)."
echo "Screenshot: $shot"
