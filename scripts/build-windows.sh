#!/usr/bin/env bash
# Builds the Windows programs from this tree, cross-compiled with Debian's
# mingw-w64: installs what is missing, builds zlib, libzstd, libcurl,
# GoogleTest and libsodium from Debian's sources once (cached outside the clone, see
# windows-deps.sh; VL_WIN_DEPS_CACHE chooses the folder), then
# build-win/Updater.exe, build-win/vellacor-publish.exe and the Windows test
# programs.
#
#   scripts/build-windows.sh [BUILD_DIR]     (default: build-win)
#
# While platform/ has no Windows backends (*_win.cpp), only the toolchain's
# own checks are built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-win}
jobs=${VL_JOBS:-$(nproc)}
start=$SECONDS

bash scripts/install-deps.sh
deps=$(realpath -m "${VL_WIN_DEPS_CACHE:-$HOME/.cache/vellacor/win-deps}")
bash scripts/windows-deps.sh "$deps"
echo "build-windows: dependencies ready after $((SECONDS - start)) s" >&2

toolchain_only=OFF
if ! compgen -G "platform/*_win.cpp" >/dev/null; then
  toolchain_only=ON
  echo "build-windows: no Windows backends in platform/ yet: toolchain checks only" >&2
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/mingw-w64-x86_64.cmake" \
  "-DVL_WIN_DEPS=$deps/prefix" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  "-DVL_WINDOWS_TOOLCHAIN_ONLY=$toolchain_only" >/dev/null
ninja -C "$build" -j "$jobs"
echo "build-windows: done in $((SECONDS - start)) s" >&2
