#!/usr/bin/env bash
# Builds the two Debian packages once (optimised, with Debian's hardening
# flags, without tests, benchmarks or sanitizers), checks them with lintian,
# installs the server package alone and uses it as on a server without a
# display and without Qt's GUI libraries, then adds the desktop package, and
# purges both, checking that nothing of them is left.
#
#   brisko          the hub, the port-pair tool, brisko and the launcher
#   brisko-manager  the manager and the desktop files; depends on brisko
#
# Run as root on Debian 12. Brisko packages installed before are replaced
# and purged at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

# A program run as a user without a display, in the folders of $home.
run_bare() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u BRISKO_PORTS_DIR \
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
    XDG_RUNTIME_DIR="$home/runtime" "$@"
}

# A fresh $home with the folders that run_bare gives its programs.
make_home() {
  home=$(mktemp -d "${TMPDIR:-/tmp}/brisko deb check XXXXXX")
  mkdir -m 700 "$home/config" "$home/state" "$home/runtime"
}

# The server package at work, in a private mount and PID namespace in which
# Qt's GUI and widget libraries cannot be loaded (each hidden under an empty
# file): what a server without them would run. Every process started here
# ends with the namespace. Called by this script itself.
if [[ ${1:-} == --use-without-gui-libraries ]]; then
  home=$2
  for library in $(ldconfig -p | awk '/libQt6(Gui|Widgets)\.so/ { print $NF }'); do
    mount --bind /dev/null "$(realpath "$library")"
  done
  fail() { echo "server package: $*" >&2; exit 1; }
  # The hidden libraries refuse to load, so a program that needs them fails.
  if python3 -c 'import ctypes; ctypes.CDLL("libQt6Widgets.so.6")' 2>/dev/null; then
    fail "Qt's widget library could still be loaded: the check would prove nothing"
  fi
  for program in brisko brisko-launcher /usr/lib/brisko/driver/brisko-hub /usr/lib/brisko/driver/brisko-pairs; do
    version=$(run_bare "$program" --version) || fail "$program --version failed without the GUI libraries"
    [[ ${version##* } == "$3" ]] || fail "$program reports $version, not the package's version $3"
    echo "$program --version: $version"
  done
  run_bare brisko-launcher || fail "brisko-launcher failed with nothing stored"
  run_bare brisko add COM5 --server 127.0.0.1 --port 9 || fail "brisko add failed"
  run_bare brisko list
  run_bare brisko start || fail "brisko start failed: the hub did not confirm"
  [[ -L $home/runtime/brisko/COM5 ]] || fail "the hub published no port COM5 in $home/runtime/brisko"
  status=$(run_bare brisko status) || fail "brisko status failed while the hub runs"
  echo "$status"
  [[ $status == *COM5* ]] || fail "brisko status does not show COM5"
  run_bare brisko stop || fail "brisko stop failed"
  # The stored command again, with the port pair gone: the hub refuses. With
  # a display named but no message program installed, the launcher says so
  # on standard error.
  run_bare brisko remove COM5 --yes || fail "brisko remove failed"
  status=0
  message=$(run_bare env DISPLAY=:65534 brisko-launcher 2>&1) || status=$?
  ((status == 1)) && [[ $message == "Launcher: Unable to start Brisko Bridges!"$'\n'* ]] ||
    fail "the launcher's failed start ended with $status and said: $message"
  echo "brisko-launcher, start refused, a display named but no message program: exit 1, on standard error:"
  echo "$message"
  exit 0
fi

bash scripts/install-deps.sh

build=build/deb
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# Warnings are errors in the dev and asan builds; here GCC 12's optimiser
# reports false positives inside libstdc++ and Qt headers (-Wrestrict,
# -Wnull-dereference), so an optimised build must not fail on them.
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DBRISKO_BUILD_TESTS=OFF \
  -DBRISKO_BUILD_BENCH=OFF \
  -DBRISKO_WARNINGS_AS_ERRORS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
built=$(ninja -C "$build" -t targets all | awk -F: '{ print $1 }' | grep -E '^(bench|tests)/' || true)
if [[ -n $built ]]; then
  echo "the package build would compile benchmarks or tests:" >&2
  echo "$built" | head >&2
  exit 1
fi
cmake --build "$build"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)

server=$(echo "$build"/brisko_*.deb)
desktop=$(echo "$build"/brisko-manager_*.deb)
for deb in "$server" "$desktop"; do
  [[ -f $deb ]] || { echo "missing package: $deb; found: $(ls "$build"/*.deb)" >&2; exit 1; }
done
echo "packages: $server $desktop"

echo "lintian:"
lintian --display-info --fail-on error,warning "$server" "$desktop"
echo "lintian: no errors or warnings"

version=$(dpkg-deb --field "$server" Version)
server_depends=$(dpkg-deb --field "$server" Depends)
desktop_depends=$(dpkg-deb --field "$desktop" Depends)
echo "brisko Depends: $server_depends"
echo "brisko-manager Depends: $desktop_depends"
if [[ $server_depends != *libc6* || $server_depends != *libqt6core6* ]] ||
  [[ $desktop_depends != *libqt6widgets6* || $desktop_depends != *"brisko (= $version)"* ]]; then
  echo "the packages' dependencies were not worked out from their programs (dpkg-shlibdeps)" >&2
  exit 1
fi
# What installing the server package pulls in, all the way down.
dependencies=$(echo "$server_depends" | tr ',' '\n' | sed -E 's/\(.*\)//; s/ //g')
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
  --no-enhances $dependencies | grep -v '^ ' | sort -u)
gui=$(echo "$closure" | grep -E '^(libqt6gui6|libqt6widgets6|libx11-6|libxcb1|libgl1|libwayland-client0)$' || true)
if [[ -n $gui ]]; then
  echo "installing the server package would pull in GUI libraries: $gui" >&2
  exit 1
fi
echo "the server package pulls in $(echo "$closure" | wc -l) packages, none of Qt's GUI, X or Wayland"

# The brisko packages in the state named by the awk condition on $2, the status.
packages_in() {
  dpkg-query -W -f='${Package} ${db:Status-Status}\n' brisko brisko-manager 2>/dev/null | awk "$1 { print \$1 }"
}
packages_installed() { packages_in '$2 == "installed"'; }
purge() { apt-get purge -y brisko-manager brisko >/dev/null; }
export DEBIAN_FRONTEND=noninteractive
if [[ -n $(packages_installed) ]]; then
  echo "replacing the brisko packages installed before"
  purge
fi
trap 'purge || true' EXIT

# The server package alone.
apt-get install -y "./$server"
[[ $(packages_installed) == brisko ]] || { echo "installed: $(packages_installed)" >&2; exit 1; }
helper=/usr/lib/brisko/driver/brisko-cuse-open
[[ $(stat -c '%a %U %G' "$helper") == "4755 root root" ]] ||
  { echo "$helper is not setuid root with mode 4755: $(stat -c '%a %U %G' "$helper")" >&2; exit 1; }
[[ $("$helper" --owner brisko-1000-COM5) == 1000 ]] || { echo "$helper --owner does not name the owner" >&2; exit 1; }
for absent in /usr/lib/brisko/BriskoManager /usr/lib/brisko/LauncherMessage /usr/bin/brisko-manager; do
  [[ ! -e $absent ]] || { echo "the server package installed $absent" >&2; exit 1; }
done
make_home
unshare --mount --pid --fork --mount-proc -- bash "$0" --use-without-gui-libraries "$home" "$version"
rm -rf "$home"
echo "check-deb: the server package ran without a display and without Qt's GUI libraries"

# Then the desktop package beside it.
apt-get install -y "./$desktop"
make_home
[[ $(command -v brisko-manager) == /usr/bin/brisko-manager ]]
if ! manager_version=$(run_bare brisko-manager --version) || [[ ${manager_version##* } != "$version" ]]; then
  echo "brisko-manager --version failed without a display, or reports another version than the package's" >&2
  exit 1
fi
echo "brisko-manager --version: $manager_version"
# Without a display the manager says so and points to brisko, instead of aborting.
status=0
message=$(run_bare brisko-manager 2>&1 >/dev/null) || status=$?
if ((status != 1)) || [[ $message != *brisko* ]]; then
  echo "brisko-manager without a display ended with status $status and said: $message" >&2
  exit 1
fi
echo "brisko-manager without a display: exit 1, pointing to brisko"
rm -rf "$home"

trap - EXIT
apt-get purge -y brisko-manager brisko
left=()
for path in /usr/lib/brisko /usr/bin/brisko-manager /usr/bin/brisko-launcher /usr/bin/brisko \
  /usr/lib/systemd/user/brisko-launcher.service /usr/lib/systemd/user/brisko-hub.service \
  /usr/share/applications/brisko-manager.desktop /usr/share/icons/hicolor/scalable/apps/brisko.svg \
  /usr/share/bash-completion/completions/brisko /usr/share/doc/brisko /usr/share/doc/brisko-manager \
  /usr/lib/udev/rules.d/60-brisko-cuse.rules /usr/lib/modules-load.d/brisko.conf /usr/share/lintian/overrides/brisko; do
  [[ -e $path || -L $path ]] && left+=("$path")
done
# A record left in any state (config-files, half-installed, ...) is left behind too.
# dpkg-query fails once it knows neither package: that is nothing left.
recorded=$(packages_in '$2 != "not-installed"') || true
[[ -n $recorded ]] && left+=("the package records of: $recorded")
if ((${#left[@]})); then
  echo "left behind after purge: ${left[*]}" >&2
  exit 1
fi
echo "check-deb: both packages built, passed lintian, installed, ran from PATH without a display and purged cleanly"
