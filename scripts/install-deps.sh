#!/usr/bin/env bash
# Installs what the build, the tests and the example need, from Debian's packages.
# Idempotent: apt-get runs only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev libsimpleini-dev libicu-dev libssl-dev libsodium-dev libzstd-dev
  libwxgtk3.2-dev libgtk-3-dev libx11-dev
  libgtest-dev libgmock-dev zlib1g-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth x11-utils imagemagick
  # Driving the Windows window under Wine: its windows are X windows.
  xdotool
  # Reading the window as a screen reader does: AT-SPI from Python, a
  # private session bus that starts the accessibility bus.
  python3-gi gir1.2-atspi-2.0 at-spi2-core dbus-daemon
  nginx-light squid dante-server microsocks
  curl wget procps bsdutils minisign openssl
  # zstd: the tests make patches with the reference encoder too.
  zstd
  # The package test: Debian's own check of the packages cpack makes, and
  # the system user's maintainer scripts.
  lintian adduser
  # The Windows build: mingw-w64 with posix threads, Wine to run its tests,
  # dpkg-dev for apt-get source, autotools for libsodium's source,
  # googletest's sources, libsodium (and libzstd-dev above) for the versions
  # of their source packages.
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 dpkg-dev autoconf automake libtool googletest libsodium-dev ccache
)

missing=()
for p in "${packages[@]}"; do
  if [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != *'install ok installed'* ]]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
# The proxy and web server packages start their system services on install;
# the tests run their own instances, so keep the system ones from starting.
policy=/usr/sbin/policy-rc.d
created_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
  "${sudo_cmd[@]}" chmod 755 "$policy"
  created_policy=1
fi
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
if [ $created_policy -eq 1 ]; then "${sudo_cmd[@]}" rm -f "$policy"; fi
