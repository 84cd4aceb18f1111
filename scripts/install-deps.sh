#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Quick when everything is there already: apt runs only for missing packages.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkgconf
  libgtest-dev libgmock-dev
  qt6-base-dev libgl-dev libasio-dev libfontconfig-dev
  libcli11-dev nlohmann-json3-dev libsystemd-dev
  fonts-liberation2
  xvfb xauth xdotool imagemagick tmux
  python3 python3-serial picocom
  ser2net
  nftables
  dpkg-dev file desktop-file-utils bash-completion lintian
  clang libclang-rt-14-dev
  libfuse3-dev
  qemu-system-x86 linux-image-amd64 busybox-static kmod
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
