#!/usr/bin/env bash
# Builds the updater as it was before channels and rollouts (commit e4a482f),
# with the test release key of a build folder of this tree built in, and
# prints the path of that old Updater-signed.exe. The rollout tests run it
# beside today's clients: what an installation that never updated its updater
# does while a server carries channels and rollouts.
#
#   scripts/old-client.sh BUILD_DIR
#
# The program lives in $VL_OLD_CLIENT_CACHE (default
# ${XDG_CACHE_HOME:-~/.cache}/vellacor)/old-client-e4a482f/, one for each test
# key; a second call only prints its path. Compiles
# go through ccache with the source folder as the base, so every file that is
# the same as in a build of this tree is a cache hit. Exit code 1, with the
# reason on standard error, when the commit is not in this clone (a shallow
# clone: git fetch --unshallow) or the build fails.
set -euo pipefail
commit=e4a482f
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: scripts/old-client.sh BUILD_DIR" >&2; exit 2; }
keys=$(cd "$1" && pwd)/test-release-key
if [ ! -f "$keys/release.pub" ]; then
  echo "old-client: no test release key in $keys (configure that build with minisign installed)" >&2
  exit 1
fi
if ! git -C "$root" cat-file -e "$commit^{commit}" 2>/dev/null; then
  echo "old-client: commit $commit is not in the clone at $root" \
    "(a shallow clone? git fetch --unshallow); the old client cannot be built" >&2
  exit 1
fi

cache=${VL_OLD_CLIENT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vellacor}/old-client-$commit
key_id=$(sed -n 2p "$keys/release.pub" | md5sum | cut -c1-12)
src=$cache/src
build=$src/build-$key_id
exe=$cache/Updater-signed-$key_id.exe
mkdir -p "$cache"
# Two tests may ask at once; the second waits for the first one's build.
exec 9> "$cache/.lock"
flock 9
if [ -x "$exe" ]; then
  echo "$exe"
  exit 0
fi

if [ ! -f "$src/.extracted" ]; then
  rm -rf "$src"
  mkdir -p "$src"
  git -C "$root" archive "$commit" | tar -x -C "$src"
  touch "$src/.extracted"
fi
# The key folder is there before the first configure, so the old build
# takes this key instead of making its own.
rm -rf "$build"
mkdir -p "$build/test-release-key"
cp "$keys/release.pub" "$keys/release.key" "$build/test-release-key/"

launcher=()
if command -v ccache > /dev/null; then
  export CCACHE_BASEDIR=$src CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
{
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVL_WARNINGS_AS_ERRORS=ON "${launcher[@]}" &&
    ninja -C "$build" -j "${VL_OLD_CLIENT_JOBS:-2}" UpdaterSigned
} > "$cache/build-$key_id.log" 2>&1 || {
  echo "old-client: the build of $commit failed; the end of $cache/build-$key_id.log:" >&2
  tail -n 30 "$cache/build-$key_id.log" >&2
  exit 1
}
# Only the program stays: ccache keeps the objects for the next key.
cp "$build/Updater-signed.exe" "$exe.part"
mv "$exe.part" "$exe"
rm -rf "$build"
echo "$exe"
