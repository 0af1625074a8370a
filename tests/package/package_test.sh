#!/usr/bin/env bash
# The install rules, from a built tree: `cmake --install` into a temporary
# root both with DESTDIR and with --prefix, and the installed programs run
# from there; and the build's own run path.
#   package_test.sh <build folder> <project version, e.g. 211.0.0> <the
#                   updater's folder below the prefix, e.g. lib/vellacor>
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
pkglib=$3
revision=${version%%.*}
work=$(mktemp -d /tmp/vl-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

runpath() { readelf -d "$1" | grep -o 'runpath: \[[^]]*\]' || true; }

# An empty or relative entry would make the binary, or any copy of it,
# search the working directory for its libraries.
build_runpath=$(runpath "$build/Updater.exe")
[[ "$build_runpath" =~ ^runpath:\ \[(/[^:]*)\]$ ]] ||
  fail "build tree run path is '$build_runpath'"

check_root() {  # check_root PREFIX_DIR: the installed files, their run path, --version
  local root=$1
  [ -x "$root/$pkglib/Updater.exe" ] || fail "no Updater.exe in $root/$pkglib"
  [ -f "$root/$pkglib/UpdaterWindow.so" ] || fail "no UpdaterWindow.so beside it"
  [ -x "$root/bin/vellacor-publish" ] || fail "no vellacor-publish in $root/bin"
  [ -f "$root/lib/systemd/system/vellacor-update.timer" ] || fail "no timer in $root"
  local installed
  installed=$(runpath "$root/$pkglib/Updater.exe")
  [ "$installed" = 'runpath: [$ORIGIN]' ] || fail "installed run path is '$installed'"
  local printed
  printed=$(cd "$work" && "$root/$pkglib/Updater.exe" --version)
  [ "$printed" = "Vellacor Updater r$revision" ] || fail "--version printed '$printed'"
  "$root/bin/vellacor-publish" --help > /dev/null || fail "vellacor-publish --help failed"
}

# Nothing may land outside the prefix: the staging root holds only it.
DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr/local > /dev/null
check_root "$work/destdir/usr/local"
outside=$(cd "$work/destdir" && find . -mindepth 1 -maxdepth 2 ! -path ./usr ! -path ./usr/local)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"

cmake --install "$build" --prefix "$work/prefix" > /dev/null
check_root "$work/prefix"
# Installing again over the same tree works (the run path is set anew).
cmake --install "$build" --prefix "$work/prefix" > /dev/null
check_root "$work/prefix"
echo "PASS: installed below DESTDIR and below --prefix"
