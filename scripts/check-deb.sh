#!/usr/bin/env bash
# Builds the Debian package once (optimised, without tests or sanitizers),
# installs it as a user would, runs the programs from PATH without a display,
# and purges it again, checking that nothing of it is left.
#
# Run as root on Debian 12. A brisko package installed before is replaced
# and purged at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Warnings are errors in the dev and asan builds; here GCC 12's optimiser
# reports false positives inside libstdc++ and Qt headers (-Wrestrict,
# -Wnull-dereference), so an optimised build must not fail on them.
build=build/deb
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DBRISKO_BUILD_TESTS=OFF \
  -DBRISKO_WARNINGS_AS_ERRORS=OFF
cmake --build "$build"
rm -f "$build"/brisko_*.deb
(cd "$build" && cpack -G DEB)

debs=("$build"/brisko_*.deb)
if ((${#debs[@]} != 1)); then
  echo "expected one package in $build, found: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}
echo "package: $deb"
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
if [[ $depends != *libqt6widgets6* || $depends != *libc6* ]]; then
  echo "the package's dependencies were not worked out from its programs (dpkg-shlibdeps)" >&2
  exit 1
fi

purge() { apt-get purge -y brisko >/dev/null; }
export DEBIAN_FRONTEND=noninteractive
if dpkg-query -W -f='${Status}' brisko 2>/dev/null | grep -q "install ok installed"; then
  echo "replacing the brisko package installed before"
  purge
fi
trap 'purge || true' EXIT
apt-get install -y "./$deb"

# From PATH, without a display, with private per-user folders that are empty.
home=$(mktemp -d "${TMPDIR:-/tmp}/brisko deb check XXXXXX")
run_bare() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u BRISKO_PORTS_DIR \
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
    XDG_RUNTIME_DIR="$home/runtime" "$@"
}
mkdir -m 700 "$home/config" "$home/state" "$home/runtime"

[[ $(command -v brisko-manager) == /usr/bin/brisko-manager ]]
[[ $(command -v brisko-launcher) == /usr/bin/brisko-launcher ]]
[[ $(command -v brisko) == /usr/bin/brisko ]]
if ! version=$(run_bare brisko-manager --version); then
  echo "brisko-manager --version failed without a display" >&2
  exit 1
fi
echo "brisko-manager --version: $version"
if [[ ${version##* } != "$(dpkg-query -W -f='${Version}' brisko)" ]]; then
  echo "brisko-manager reports another version than the package's" >&2
  exit 1
fi
# Nothing stored: the launcher has nothing to do and says nothing.
if ! run_bare brisko-launcher; then
  echo "brisko-launcher failed without a display and with nothing stored" >&2
  exit 1
fi
echo "brisko-launcher with nothing stored: exit 0"
if ! version=$(run_bare brisko --version) || [[ ${version##* } != "$(dpkg-query -W -f='${Version}' brisko)" ]]; then
  echo "brisko --version failed without a display, or reports another version than the package's" >&2
  exit 1
fi
echo "brisko --version: $version"
# Nothing stored: an empty list, and nothing running.
if ! listed=$(run_bare brisko list) || [[ -n $listed ]]; then
  echo "brisko list failed without a display, or listed bridges from an empty store: $listed" >&2
  exit 1
fi
echo "brisko list with nothing stored: exit 0, no bridges"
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
apt-get purge -y brisko
left=()
for path in /usr/lib/brisko /usr/bin/brisko-manager /usr/bin/brisko-launcher /usr/bin/brisko \
  /usr/lib/systemd/user/brisko-launcher.service /usr/lib/systemd/user/brisko-hub.service \
  /usr/share/applications/brisko-manager.desktop /usr/share/icons/hicolor/scalable/apps/brisko.svg \
  /usr/share/bash-completion/completions/brisko; do
  [[ -e $path || -L $path ]] && left+=("$path")
done
status=$(dpkg-query -W -f='${db:Status-Status}' brisko 2>/dev/null || true)
[[ -n $status && $status != not-installed ]] && left+=("the package record ($status)")
if ((${#left[@]})); then
  echo "left behind after purge: ${left[*]}" >&2
  exit 1
fi
echo "check-deb: the package installed, ran from PATH without a display and purged cleanly"
