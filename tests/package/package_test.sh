#!/usr/bin/env bash
# The install and the Debian package, from a built tree: `cmake --install`
# into a temporary root (DESTDIR), `cpack -G DEB` unpacked with dpkg -x, and
# the installed programs run from there.
#   package_test.sh <build folder> <project version, e.g. 211.0.0>
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
revision=${version%%.*}
work=$(mktemp -d /tmp/vl-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

check_root() {  # check_root ROOT BINDIR: the installed files, their run path, --version
  local root=$1 bindir=$2
  [ -x "$root/opt/vellacor/Updater.exe" ] || fail "no Updater.exe in $root/opt/vellacor"
  [ -f "$root/opt/vellacor/UpdaterWindow.so" ] || fail "no UpdaterWindow.so beside it"
  [ -x "$root/$bindir/vellacor-publish" ] || fail "no vellacor-publish in $root/$bindir"
  local runpath
  runpath=$(readelf -d "$root/opt/vellacor/Updater.exe" | grep -o 'runpath: \[[^]]*\]' || true)
  [ "$runpath" = 'runpath: [$ORIGIN]' ] || fail "installed run path is '$runpath'"
  local printed
  printed=$(cd "$work" && "$root/opt/vellacor/Updater.exe" --version)
  [ "$printed" = "Vellacor Updater r$revision" ] || fail "--version printed '$printed'"
  "$root/$bindir/vellacor-publish" --help > /dev/null || fail "vellacor-publish --help failed"
}

DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr/local > /dev/null
check_root "$work/destdir" usr/local/bin

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" > cpack.log 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/pkg/vellacor-updater_"$version"_*.deb)
# Read whole before matching: grep -q leaving early would break dpkg-deb's
# pipe, and pipefail would call a found field missing.
fields=$(dpkg-deb -f "$deb" Package Version Depends)
grep -q '^Package: vellacor-updater$' <<< "$fields" || fail "package fields: $fields"
grep -q 'libcurl4' <<< "$(dpkg-deb -f "$deb" Depends)" || fail "no libcurl4 among the dependencies"
dpkg-deb -x "$deb" "$work/root"
check_root "$work/root" usr/bin
echo "PASS: installed and packaged ($(basename "$deb"))"
