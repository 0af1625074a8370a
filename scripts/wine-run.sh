#!/usr/bin/env bash
# Runs a Windows program under Wine in the one prefix that a test run shares,
# and ends with the program's exit code. The prefix is made when it is missing
# (wineboot, about 20 s), once: parallel callers wait on a lock for that one
# creation instead of racing.
#
#   scripts/wine-run.sh [--prefix DIR] PROGRAM.exe [ARGS...]
#   scripts/wine-run.sh [--prefix DIR] --init     only make the prefix
#
# The prefix: --prefix, else $VL_WINEPREFIX, else build-win/wine-prefix. Console
# programs need no display; a program that opens windows needs $DISPLAY (Xvfb).
set -euo pipefail
prefix=${VL_WINEPREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build-win/wine-prefix}
if [ "${1:-}" = --prefix ]; then
  prefix=$2
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: wine-run.sh [--prefix DIR] (--init | PROGRAM [ARGS...])" >&2; exit 2; }

WINEPREFIX=$(realpath -m "$prefix")
export WINEPREFIX
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# Neither the Mono nor the Gecko installer: no program here needs them, and
# their dialogs would wait for a click.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.vl-ready" ]; then
    # A half-made prefix: its server (if one is left) goes first, or it would
    # write its registry into the new one.
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    wineboot -i </dev/null >/dev/null 2>&1
    # Until the server has written the registry and ended.
    wineserver -w
    touch "$WINEPREFIX/.vl-ready"
  fi
) 9>"$WINEPREFIX.lock"

[ "$1" = --init ] && exit 0
# The server outlives the program by a few seconds; it must not hold the
# caller's output pipes open meanwhile, so it starts on its own first.
wineserver -p5 </dev/null >/dev/null 2>&1 || true
exec wine "$@"
