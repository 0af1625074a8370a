#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every test
# three ways: the plain build (all tests), the AddressSanitizer + UBSan build
# (all tests), and the ThreadSanitizer build (the threaded engine and platform
# tests), then runs the manifest fuzzer for a bounded time. Once platform/ has
# its Windows backends, also the Windows build: its test programs under Wine,
# and the Linux-side drivers that run its programs under Wine against the
# loopback servers.
#
#   scripts/test.sh            everything
#   scripts/test.sh --quick    the plain build only
#   scripts/test.sh --windows  the Windows build and its tests only
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh

jobs=$(nproc)
quick=0
windows_only=0
[ "${1:-}" = "--quick" ] && quick=1
[ "${1:-}" = "--windows" ] && windows_only=1

# Compiled objects are cached across runs and clones (ccache keyed by paths
# relative to the clone), so a run on a machine that has built before is quick.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Each stage's heading says when it starts, so a log shows what each part took.
stage() {
  echo "== $* (at ${SECONDS} s)"
}

configure() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVL_WARNINGS_AS_ERRORS=ON "${launcher[@]}" "$@" >/dev/null
}

windows_stage() {
  stage "Windows build: its tests under Wine"
  local start=$SECONDS
  bash scripts/build-windows.sh build-win
  # The one prefix of this run, made before the first test needs it.
  scripts/wine-run.sh --prefix build-win/wine-prefix --init
  (cd build-win && ctest --output-on-failure -j "$jobs" --timeout 600)
  (cd build && VL_WINDOWS_BUILD_DIR="$root/build-win" \
    ctest --output-on-failure -j "$jobs" --timeout 300 -L wine)
  echo "== Windows stage: $((SECONDS - start)) s"
}

# Before anything is built: a second, and a merge that brought unformatted
# code stops here.
stage "formatting (clang-format 14)"
bash scripts/check-format.sh

if [ $windows_only -eq 1 ]; then
  configure build
  ninja -C build vl_wine_drivers
  windows_stage
  exit 0
fi

stage "plain build: all tests"
configure build
ninja -C build
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300 -LE wine)

[ $quick -eq 1 ] && exit 0

stage "packager's Release build (-O3, the default warning setting): the programs only"
cmake -S "$root" -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVL_BUILD_TESTS=OFF \
  "${launcher[@]}" >/dev/null
ninja -C build-release Updater UpdaterWindow vellacor-publish
build-release/Updater.exe --version

if compgen -G "platform/*_win.cpp" >/dev/null; then
  windows_stage
fi

stage "AddressSanitizer + UBSan build: all tests"
configure build-asan -DVL_SANITIZE=address
ninja -C build-asan
# The sanitizer's dlopen runs from its own library, whose search path is not
# the executable's run path: show it the build's window library.
(cd build-asan && LD_LIBRARY_PATH="$root/build-asan" ASAN_OPTIONS=detect_leaks=1 \
  ctest --output-on-failure -j "$jobs" --timeout 600 -LE wine)

stage "ThreadSanitizer build: the threaded tests"
configure build-tsan -DVL_SANITIZE=thread
ninja -C build-tsan engine_threads_test engine_run_test platform_test transfer_test
for t in engine_threads_test engine_run_test platform_test transfer_test; do
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "build-tsan/$t"
done

stage "manifest fuzzer (bounded time)"
configure build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DVL_BUILD_TESTS=OFF -DVL_BUILD_FUZZERS=ON -DVL_WARNINGS_AS_ERRORS=ON
ninja -C build-fuzz manifest_fuzzer
mkdir -p build-fuzz/corpus
build-fuzz/manifest_fuzzer -max_total_time=60 -timeout=10 build-fuzz/corpus "$root/tests/fuzz/seeds"

stage "all tests passed"
