#!/usr/bin/env bash
# Benchmarks, not timed tests. Each case runs the updater's code and the
# standard tools it is measured against (its anchors) side by side in the same
# run, on the same data from one loopback nginx, caches warm: one untimed run
# of each, then rounds in which each runs once (ours first in odd rounds,
# last in even ones), the ratio of each anchor taken round by round. Every
# case prints medians and ranges, then the peak resident memory of one more
# run of each; a table of all of them closes the run.
#   files-changed  1,000 small files present with other content, which the
#                  updater digests before fetching them: --unattended against
#                  wget -i, wget -i && sync, aria2c -j4 -i
#   files-missing  the same 1,000 files absent: nothing to digest first
#   download       one 1 GiB file, --unattended (transfer, digest, flush,
#                  rename) against curl -o and curl -o && sync; beside them
#                  the transfer alone (DownloadFile, no digest, no flush)
#   digest         HashFile of a 1 GiB file against md5sum
#   check          --check of an unchanged manifest, fetched whole (no kept
#                  validator), of 1,000 and 100,000 lines, against curl -o
#   publish        vellacor-publish of 20,000 files, 1 GiB, against
#                  find | xargs md5sum
# ROUNDS (default 11) sets the rounds of every case. wget, aria2c and curl
# come from Debian (apt-get install wget aria2 curl); a missing anchor is
# named and left out.
# The mode patches measures delta updates on real releases, an older and a
# newer version of a Debian package as the mirror offers them (git, libssl3,
# libcurl4), each unpacked as a release folder (regular files only), the newer
# published with vellacor-publish --patches-from the older. The .debs are
# fetched once with apt-get download into $DEB_CACHE (default
# ~/.cache/vellacor/bench-debs); later runs need no network. For each pair:
#   bytes    nginx's body bytes of an --unattended update of the old folder /
#            zstd -19 --patch-from patches of the changed files plus Update.txt
#            and Update.d/patches.txt                            goal 1.1 or less
#            (and the bytes of the same update from a server without Update.d)
#   apply    the largest changed file: ApplyPatch writing and digesting it /
#            cp + md5sum of the new file                         goal 3 or less
#   memory   the apply's peak resident memory          at most old + new + 8 MiB
# The mode fleet runs FLEET (default 1,000) installations, separate program
# folders, against one loopback nginx with a 703-file release: a day of checks
# without a release (each installation's --check once: without a kept
# validator as before, all at once, and with --jitter=3600, its waits shortened
# by FLEET_WAIT_SCALE, default 0.05, and counted back), then a release day (one
# file in a hundred changed, --unattended --jitter=3600). It prints requests,
# bytes and the peak requests per second, per installation and for a million.
#   check    bytes per installation on a day without a release   goal 2 KB or less
#   peak     peak rate with --jitter=3600 / all at once           goal 1/20 or less
#
#   scripts/bench.sh [all|files-changed|files-missing|download|digest|check|publish]
#     (default all: every case above, one after the other)
#   scripts/bench.sh memory|scan|patches|fleet
#     the digest's memory at 64 MiB and 1 GiB, a scan of 20,000 files against
#     md5sum, delta updates (may need the network once), the fleet
#   BASELINE=/path/to/an/older/Updater.exe scripts/bench.sh baseline
#     the same full update and --check, that older build against this one
# Needs a plain build in build/ (scripts/test.sh --quick makes one) with
# Updater.exe, bench_hash, bench_download and vellacor-publish.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD:-$root/build}
what=${1:-all}
rounds=${ROUNDS:-11}
summary=()
work=$(mktemp -d /tmp/vl-bench-XXXXXX)
nginx_pid=
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
# compare RUNS NAME_THEIRS CMD_THEIRS NAME_OURS CMD_OURS [KIND GOAL LABEL]: runs
# the two commands alternately RUNS times after one untimed run of each (caches
# warm, and memory a virtual machine has not handed out before, slow the first
# time), and prints the median and spread of each and of their ratio, taken
# pair by pair. KIND "time" gives ours/theirs in time (lower is better),
# "throughput" theirs/ours in time, i.e. ours/theirs in speed (higher is
# better); with a LABEL the ratio joins the closing summary beside GOAL.
# BEFORE, when set, runs untimed before every run.
compare() {
  local runs=$1 theirs_name=$2 theirs_cmd=$3 ours_name=$4 ours_cmd=$5
  local kind=${6:-throughput} goal=${7:-} label=${8:-} times=() t0 t1
  ${BEFORE:-:}; eval "$theirs_cmd" > /dev/null
  ${BEFORE:-:}; eval "$ours_cmd" > /dev/null
  for _ in $(seq "$runs"); do
    ${BEFORE:-:}; t0=$(now); eval "$theirs_cmd" > /dev/null; t1=$(now); times+=("$t0:$t1")
    ${BEFORE:-:}; t0=$(now); eval "$ours_cmd" > "$work/ours.out"; t1=$(now); times+=("$t0:$t1")
  done
  python3 - "$theirs_name" "$ours_name" "$kind" "$goal" "$label" "${times[@]}" > "$work/compare.out" <<'PY'
import statistics, sys
theirs_name, ours_name, kind, goal, label = sys.argv[1:6]
spans = [float(b) - float(a) for a, b in (t.split(":") for t in sys.argv[6:])]
theirs, ours = spans[0::2], spans[1::2]
def show(name, xs):
    unit, k = ("ms", 1000) if max(xs) < 1 else ("s", 1)
    print(f"  {name}: median {statistics.median(xs) * k:.2f} {unit}, "
          f"range {min(xs) * k:.2f}-{max(xs) * k:.2f} {unit}")
show(theirs_name, theirs)
show(ours_name, ours)
if kind == "time":
    ratios, what = [o / t for t, o in zip(theirs, ours)], f"time {ours_name} / {theirs_name}"
else:
    ratios, what = [t / o for t, o in zip(theirs, ours)], f"throughput {ours_name} / {theirs_name}"
line = (f"{what}: median {statistics.median(ratios):.2f}, "
        f"range {min(ratios):.2f}-{max(ratios):.2f} ({len(ratios)} pairs)")
print("  " + line + (f"  goal {goal}" if goal else ""))
if label:
    print("SUMMARY " + label + ": " + line + (f"  (goal {goal})" if goal else ""))
PY
  grep -v '^SUMMARY ' "$work/compare.out"
  if grep -q '^SUMMARY ' "$work/compare.out"; then
    summary+=("$(sed -n 's/^SUMMARY //p' "$work/compare.out")")
  fi
  echo "  last run of $ours_name: $(head -c 300 "$work/ours.out" | tr '\n' ' ')"
}

serve() {  # serve() FOLDER: nginx on a free loopback port; sets $base
  local port
  port=$(python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
  mkdir -p "$work/nginx"
  cat > "$work/nginx/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1; user root;
error_log $work/nginx/error.log; pid $work/nginx/nginx.pid;
worker_rlimit_nofile 8192;
events { worker_connections 4096; }
http { log_format conn '\$connection'; access_log $work/nginx/access.log conn;
  log_format sent '\$body_bytes_sent \$status \$uri'; access_log $work/nginx/sent.log sent;
  log_format fleet '\$msec \$bytes_sent \$status \$uri'; access_log $work/nginx/fleet.log fleet;
  sendfile on; keepalive_requests 100000;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$port backlog=4096; root $1; } }
CONF
  : > "$work/nginx/access.log"; : > "$work/nginx/sent.log"
  nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
  nginx_pid=$!
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
  : > "$work/nginx/access.log"; : > "$work/nginx/sent.log"; : > "$work/nginx/fleet.log"  # the probe is nobody's
  base="http://127.0.0.1:$port/"
}

peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

bench_memory() {
  echo "== Peak memory of the digest, files of 64 MiB and 1 GiB (md5sum beside it)"
  local small big line
  head -c 64M /dev/urandom > "$work/m64.bin"
  head -c 1G /dev/urandom > "$work/m1g.bin"
  for f in m64 m1g; do
    echo "  $f: md5sum $(peak_kib md5sum "$work/$f.bin") KiB, HashFile $(peak_kib "$build/bench_hash" "$work/$f.bin") KiB"
  done
  small=$(peak_kib "$build/bench_hash" "$work/m64.bin")
  big=$(peak_kib "$build/bench_hash" "$work/m1g.bin")
  line="peak resident memory of HashFile: $small KiB for 64 MiB, $big KiB for 1 GiB (growth x$(python3 -c "print(f'{$big / $small:.2f}')"))"
  echo "  $line"
  summary+=("memory: $line  (goal: no growth with the file's size)")
  rm -f "$work/m64.bin" "$work/m1g.bin"
}

make_installation() {  # make_installation FOLDER COUNT SIZE
  python3 - "$1" "$2" "$3" <<'PY'
import hashlib, os, sys
folder, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
lines = []
for i in range(count):
    rel = f"d{i % 100:02d}/f{i:05d}.bin"
    os.makedirs(os.path.join(folder, os.path.dirname(rel)), exist_ok=True)
    data = os.urandom(size)
    with open(os.path.join(folder, rel), "wb") as f:
        f.write(data)
    lines.append(hashlib.md5(data).hexdigest() + "    " + rel.replace("/", "\\") + "\r\n")
with open(os.path.join(folder, "Update.txt"), "w", newline="") as f:
    f.writelines(lines)
PY
}

bench_scan() {
  echo "== File scan against md5sum, an up-to-date installation of 20,000 files, 1 GiB"
  make_installation "$work/inst" 20000 53687
  compare 3 md5sum "(cd '$work/inst' && find . -name '*.bin' -type f -print0 | xargs -0 md5sum)" \
    scan "(cd '$work/inst' && '$build/bench_scan')"
  rm -rf "$work/inst"
}

connections() { sort -u "$work/nginx/access.log" | wc -l; : > "$work/nginx/access.log"; }

# side_by_side CASE OURS_NAME OURS_PREP OURS_RUN [NAME PREP RUN]...: the
# first command is ours, the others its anchors. PREP runs untimed before
# each run of its command (a reset, a sync); RUN is timed and must succeed.
# Commands are complete shell text (no functions): the peak memory run gives
# each to bash -c under /usr/bin/time.
side_by_side() {
  local case=$1 i r t0 t1 order peak
  shift
  local names=() preps=() runs=()
  while [ $# -gt 0 ]; do names+=("$1"); preps+=("$2"); runs+=("$3"); shift 3; done
  local n=${#names[@]}
  : > "$work/times"
  run_one() {  # run_one INDEX ROUND
    eval "${preps[$1]}"
    t0=$(now)
    eval "${runs[$1]}" > "$work/run.out" 2>&1 ||
      { echo "  ${names[$1]} failed:"; tail -5 "$work/run.out"; exit 1; }
    t1=$(now)
    echo "$1 $2 $t0 $t1" >> "$work/times"
  }
  for i in $(seq 0 $((n - 1))); do run_one "$i" 0; done
  for r in $(seq "$rounds"); do
    if [ $((r % 2)) -eq 1 ]; then order=$(seq 0 $((n - 1))); else order="$(seq 1 $((n - 1))) 0"; fi
    for i in $order; do run_one "$i" "$r"; done
  done
  : > "$work/peaks"
  for i in $(seq 0 $((n - 1))); do
    eval "${preps[$i]}"
    /usr/bin/time -f %M -o "$work/peak" bash -c "${runs[$i]}" > /dev/null 2>&1 || true
    peak=$(tail -1 "$work/peak")
    echo "$i $peak" >> "$work/peaks"
  done
  printf '%s\n' "${names[@]}" > "$work/names"
  python3 - "$case" "$work/names" "$work/times" "$work/peaks" "$work/table" <<'PY'
import statistics, sys
case, names_file, times_file, peaks_file, table = sys.argv[1:6]
names = open(names_file).read().splitlines()
spans = {}  # index -> {round: seconds}
for line in open(times_file):
    i, r, a, b = line.split()
    if int(r) > 0:
        spans.setdefault(int(i), {})[int(r)] = float(b) - float(a)
peaks = {int(i): int(k) for i, k in (line.split() for line in open(peaks_file))}
def secs(x):
    return f"{x * 1000:.0f} ms" if x < 1 else f"{x:.2f} s"
def fig(xs):
    return f"{secs(statistics.median(xs))} ({secs(min(xs))}-{secs(max(xs))})"
ours = spans[0]
rows = []
print(f"  {names[0]}: median {fig(list(ours.values()))}, peak {peaks.get(0, 0) / 1024:.1f} MiB")
for i in range(1, len(names)):
    theirs = spans[i]
    ratios = [ours[r] / theirs[r] for r in theirs]
    ratio = (f"{statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f})")
    print(f"  {names[i]}: median {fig(list(theirs.values()))}, peak {peaks.get(i, 0) / 1024:.1f} MiB;"
          f" time {names[0]} / {names[i]}: {ratio}, {len(ratios)} rounds")
    rows.append("\t".join([case, names[0], fig(list(ours.values())), f"{peaks.get(0, 0) / 1024:.1f}",
                           names[i], fig(list(theirs.values())), f"{peaks.get(i, 0) / 1024:.1f}", ratio]))
with open(table, "a") as f:
    f.writelines(row + "\n" for row in rows)
PY
}

have() { command -v "$1" > /dev/null || { echo "  ($1 is not installed: apt-get install $2; left out)"; return 1; }; }

# One nginx serves every case, each from its own folder below $work/www.
www_served=
serve_www() {
  [ -n "$www_served" ] && return
  mkdir -p "$work/www"
  serve "$work/www"
  www_served=$base
}

# program_folder FOLDER SERVED: an installation of this build whose server is
# $www_served/SERVED/.
program_folder() {
  mkdir -p "$1/Config" "$1-run"
  chmod 700 "$1-run"
  cp "$build/Updater.exe" "$1/"
  printf '[Server]\r\nUrl = %s%s/\r\n' "$www_served" "$2" > "$1/Config/Server.ini"
}

# What a run leaves that makes the next one a different run: the remembered
# manifest, its kept validator, the log.
forget="Update.txt Config/Update.ini Config/Update.tag Updater.log"

files_ready=
files_setup() {
  [ -n "$files_ready" ] && return
  serve_www
  make_installation "$work/www/files" 1000 2048
  # The same paths with other content: each present file differs from the release.
  (cd "$work/www/files" && find . -name '*.bin' -printf '%h\n' | sort -u |
    while read -r d; do mkdir -p "$work/stale/$d"; done)
  (cd "$work/www/files" && find . -name '*.bin' | while read -r f; do
    head -c 2048 /dev/urandom > "$work/stale/$f"; done)
  program_folder "$work/files-prog" files
  sed 's/\r$//' "$work/www/files/Update.txt" | cut -c37- | tr '\\' '/' |
    sed "s|^|${www_served}files/|" > "$work/urls.txt"
  files_ready=1
}

# The anchors of both small-file cases; each fills an empty folder.
files_anchors=()
files_anchor_list() {
  local reset="rm -rf '$work/fetched'; mkdir '$work/fetched'; sync"
  files_anchors=("wget -i" "$reset" "wget -q -i '$work/urls.txt' -P '$work/fetched'"
    "wget -i && sync" "$reset" "wget -q -i '$work/urls.txt' -P '$work/fetched' && sync")
  if have aria2c aria2; then
    files_anchors+=("aria2c -j4 -i" "$reset"
      "aria2c -q -j4 -i '$work/urls.txt' -d '$work/fetched' --auto-file-renaming=false")
  fi
}

bench_files() {  # bench_files changed|missing
  echo "== 1,000 small files $1 (2 KiB each), Updater.exe --unattended against wget and aria2c"
  have wget wget || exit 1
  files_setup
  files_anchor_list
  local prog="$work/files-prog" reset
  reset="(cd '$prog' && rm -rf d?? $forget)"
  [ "$1" = changed ] && reset+=" && cp -r '$work'/stale/d?? '$prog/'"
  reset+="; sync"
  side_by_side "files $1" "--unattended" "$reset" \
    "(cd '$prog' && XDG_RUNTIME_DIR='$prog-run' ./Updater.exe --unattended)" "${files_anchors[@]}"
  cmp -s "$work/www/files/d42/f00042.bin" "$prog/d42/f00042.bin" ||
    { echo "  the program folder does not hold the release"; exit 1; }
}

big_ready=
big_setup() {
  [ -n "$big_ready" ] && return
  serve_www
  mkdir -p "$work/www/big"
  head -c 1G /dev/urandom > "$work/www/big/big.bin"
  printf '%s    big.bin\r\n' "$(md5sum < "$work/www/big/big.bin" | cut -c1-32)" \
    > "$work/www/big/Update.txt"
  big_ready=1
}

bench_download() {
  echo "== One 1 GiB file: Updater.exe --unattended (transfer, digest, flush) against curl"
  big_setup
  local prog="$work/big-prog" url="${www_served}big/big.bin"
  program_folder "$prog" big
  local gone="rm -f '$work/curl.bin' '$work/dl.bin' '$prog/big.bin'; (cd '$prog' && rm -f $forget); sync"
  # Each run starts with every output gone and written back, so that none
  # pays for another's dirty pages.
  side_by_side "1 GiB download" "--unattended" "$gone" \
    "(cd '$prog' && XDG_RUNTIME_DIR='$prog-run' ./Updater.exe --unattended)" \
    "curl -o" "$gone" "curl -s -o '$work/curl.bin' '$url'" \
    "curl -o && sync" "$gone" "curl -s -o '$work/curl.bin' '$url' && sync" \
    "transfer alone (DownloadFile: no digest, no flush)" "$gone" \
    "'$build/bench_download' '$url' '$work/dl.bin'"
  eval "$gone"
}

bench_digest() {
  echo "== Digest of a 1 GiB file: HashFile against md5sum"
  big_setup
  local big="$work/www/big/big.bin"
  side_by_side "1 GiB digest" "HashFile" ":" "'$build/bench_hash' '$big'" \
    "md5sum" ":" "md5sum '$big'"
}

bench_check_lines() {  # bench_check_lines LINES
  local lines=$1 prog="$work/check$1-prog" folder="$work/www/check$1"
  serve_www
  mkdir -p "$folder"
  # A manifest of LINES lines of the usual form; its files are not needed:
  # the remembered state names this manifest, so the check finds nothing new.
  python3 - "$folder/Update.txt" "$lines" <<'PY'
import hashlib, sys
path, n = sys.argv[1], int(sys.argv[2])
with open(path, "w", newline="") as f:
    for i in range(n):
        rel = f"Data\\Module{i % 40:02d}\\Resources\\resource-file-{i:06d}.bin"
        f.write(hashlib.md5(rel.encode()).hexdigest() + "    " + rel + "\r\n")
PY
  program_folder "$prog" "check$1"
  printf '\xef\xbb\xbf[Last]\r\nHash = %s\r\nDirty = false\r\nTime = %s\r\n' \
    "$(md5sum < "$folder/Update.txt" | cut -c1-32)" "$(date +%s)" > "$prog/Config/Update.ini"
  local check="(cd '$prog' && XDG_RUNTIME_DIR='$prog-run' ./Updater.exe --check; [ \$? -eq 3 ])"
  eval "$check" || { echo "  --check did not find the manifest unchanged (exit 3)"; exit 1; }
  echo "== --check of an unchanged manifest of $lines lines, fetched whole, against curl -o"
  side_by_side "check $lines lines" "--check" "rm -f '$prog/Config/Update.tag'" "$check" \
    "curl -o" ":" "curl -s -o '$work/curl-Update.txt' '${www_served}check$1/Update.txt'"
}

bench_check() { bench_check_lines 1000; bench_check_lines 100000; }

bench_publish() {
  local files=${PUBLISH_FILES:-20000} bytes=${PUBLISH_BYTES:-1073741824} d
  local release="$work/release" per size
  echo "== Publishing $files files, $((bytes / 1048576)) MiB: vellacor-publish against find | xargs md5sum"
  size=$((bytes / files)); per=$((files / 20))
  for d in $(seq 0 19); do
    mkdir -p "$release/d$d"
    head -c $((per * size)) /dev/urandom | split -b "$size" -a 4 -d - "$release/d$d/f"
  done
  side_by_side "publish" "vellacor-publish" "rm -f '$release/Update.txt'" \
    "'$build/vellacor-publish' '$release'" \
    "find | xargs md5sum" ":" "find '$release' -type f -name 'f*' -print0 | xargs -0 md5sum"
  rm -rf "$release"
}

print_table() {
  [ -s "$work/table" ] || return 0
  echo "== Table: medians (ranges) over $rounds rounds; ratio = ours / anchor in time, round by round"
  python3 - "$work/table" <<'PY'
import sys
head = ["case", "ours", "time", "peak MiB", "anchor", "time", "peak MiB", "ratio"]
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
for r in [head] + rows:
    print("  " + " | ".join(c.ljust(w) for c, w in zip(r, widths)))
PY
}


# An older build against this one, paired: the full update of 1,000 small
# changed files and the --check of an unchanged manifest.
bench_baseline() {
  [ -x "${BASELINE:-}" ] || { echo "BASELINE must name an older Updater.exe" >&2; exit 2; }
  echo "== This build against $BASELINE: full update of 1,000 small changed files, then --check"
  make_installation "$work/base-srv" 1000 2048
  serve "$work/base-srv"
  local side
  for side in old new; do
    mkdir -p "$work/$side/Config" "$work/$side-run"
    chmod 700 "$work/$side-run"
    printf '[Server]\r\nUrl = %s\r\n' "$base" > "$work/$side/Config/Server.ini"
  done
  cp "$BASELINE" "$work/old/Updater.exe"
  cp "$build/Updater.exe" "$work/new/Updater.exe"
  reset_both() { rm -rf "$work"/old/d?? "$work"/new/d?? "$work"/{old,new}/Config/Update.ini "$work"/{old,new}/Update.txt; }
  run_in() { echo "(cd '$work/$1' && XDG_RUNTIME_DIR='$work/$1-run' ./Updater.exe $2 > /dev/null)"; }
  BEFORE=reset_both compare 7 "older --unattended" "$(run_in old --unattended)" \
    "this --unattended" "$(run_in new --unattended)" time "1 or less" "update vs older"
  # Both remember the manifest now: every --check answers 3.
  eval "$(run_in old --unattended)" || true; eval "$(run_in new --unattended)" || true
  check_in() { echo "(cd '$work/$1' && XDG_RUNTIME_DIR='$work/$1-run' ./Updater.exe --check || [ \$? -eq 3 ])"; }
  compare 15 "older --check" "$(check_in old)" "this --check" "$(check_in new)" \
    time "1 or less" "check vs older"
  kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=
}

# Delta updates on real releases: each pair is two versions of one Debian
# package that the mirror offers side by side, unpacked as release folders.
# The .debs are kept in $DEB_CACHE so that a run after the first needs no
# network.
deb_cache=${DEB_CACHE:-$HOME/.cache/vellacor/bench-debs}
patch_pairs=(
  "git 1:2.39.5-0+deb12u2 1:2.39.5-0+deb12u3"
  "libssl3 3.0.20-1~deb12u2 3.0.22-1~deb12u2"
  "libcurl4 7.88.1-10+deb12u5 7.88.1-10+deb12u15"
)

cached_deb() {  # cached_deb PACKAGE VERSION: the .deb's path, fetched the first time
  local found
  mkdir -p "$deb_cache"
  # apt-get names the file <package>_<version, ":" as %3a>_<architecture>.deb.
  found=$(compgen -G "$deb_cache/$1_${2//:/%3a}_*.deb" | head -1 || true)
  if [ -z "$found" ]; then
    # As root into a folder apt's own user cannot enter: no sandbox, no warning.
    (cd "$deb_cache" && apt-get download -q -o APT::Sandbox::User=root "$1=$2" >&2)
    found=$(compgen -G "$deb_cache/$1_${2//:/%3a}_*.deb" | head -1 || true)
  fi
  [ -n "$found" ] || { echo "no .deb of $1 $2" >&2; return 1; }
  echo "$found"
}

release_from_deb() {  # release_from_deb DEB FOLDER
  rm -rf "$work/unpacked" "$2"
  dpkg-deb -x "$1" "$work/unpacked"
  mkdir -p "$2"
  # Regular files only: a program folder on Windows holds no links, and the
  # publisher would list each link as one more copy of its target.
  (cd "$work/unpacked" && find . -type f -print0 | xargs -0 cp --parents -p -t "$2")
  rm -rf "$work/unpacked"
}

# release_changes OLD NEW: one line per file the update has to bring, "changed
# OLD_DIGEST NEW_DIGEST NEW_SIZE PATH" or "added - NEW_DIGEST NEW_SIZE PATH".
release_changes() {
  python3 - "$1" "$2" <<'PY'
import hashlib, os, sys
def files(root):
    out = {}
    for folder, dirs, names in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        if rel_folder == "Update.d" or rel_folder.startswith("Update.d" + os.sep):
            continue
        for name in names:
            rel = os.path.normpath(os.path.join(rel_folder, name))
            if rel in ("Update.txt", "Update.txt.minisig"):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                out[rel] = hashlib.md5(f.read()).hexdigest()
    return out
old, new = files(sys.argv[1]), files(sys.argv[2])
for rel in sorted(new):
    size = os.path.getsize(os.path.join(sys.argv[2], rel))
    if rel not in old:
        print("added", "-", new[rel], size, rel)
    elif old[rel] != new[rel]:
        print("changed", old[rel], new[rel], size, rel)
PY
}

sent_bytes() { awk '{ s += $1 } END { print s + 0 }' "$work/nginx/sent.log"; }
sent_requests() {  # "N requests (status: count, ...), P of patches"
  awk '{ n++; c[$2]++; if ($3 ~ "^/Update.d/patches/") p++ }
    END { printf "%d requests (", n; sep = "";
      for (k in c) { printf "%s%s: %d", sep, k, c[k]; sep = ", " } printf "), %d of patches", p }' \
    "$work/nginx/sent.log"
}
ratio() { python3 -c "import sys; print(f'{int(sys.argv[1]) / int(sys.argv[2]):.3f}')" "$1" "$2"; }

# install_release RELEASE PROGRAM: the release as a program folder that last
# updated to it, with this build's updater pointed at the loopback server.
install_release() {
  rm -rf "$2" "$2-run"
  cp -a "$1" "$2"
  rm -rf "$2/Update.d"
  mkdir -p "$2/Config" "$2-run"
  chmod 700 "$2-run"
  cp "$build/Updater.exe" "$2/"
  printf '[Server]\r\nUrl = %s\r\n' "$base" > "$2/Config/Server.ini"
}

# update_and_verify PROGRAM RELEASE WHAT: one --unattended run, then the
# folder must hold exactly the release.
update_and_verify() {
  local t0 t1
  : > "$work/nginx/sent.log"
  t0=$(now)
  (cd "$1" && XDG_RUNTIME_DIR="$1-run" ./Updater.exe --unattended > "$work/updater.out" 2>&1) ||
    { echo "  $3: Updater.exe --unattended failed:"; tail -5 "$work/updater.out"; exit 1; }
  t1=$(now)
  cmp -s "$1/Update.txt" "$2/Update.txt" || { echo "  $3: Update.txt is not the release's"; exit 1; }
  # The updater is no file of the release: out of the way while verifying.
  mv "$1/Updater.exe" "$work/Updater.exe.aside"
  "$build/vellacor-publish" --verify "$1" > "$work/verify.out" 2>&1 ||
    { echo "  $3: the folder is not the release:"; head -5 "$work/verify.out"; exit 1; }
  mv "$work/Updater.exe.aside" "$1/Updater.exe"
  echo "  $3: $(sent_bytes) bytes of bodies sent in $(sent_requests), $(python3 -c "print(f'{$t1 - $t0:.2f}')") s; folder verified"
}

bench_patch_pair() {  # bench_patch_pair PACKAGE OLD_VERSION NEW_VERSION
  local pkg=$1 dir="$work/$1" changes reference=0 whole=0 count=0 line kind od nd size rel
  local manifest index patched unpatched big_rel='' big_od='' big_nd='' big_size=0
  echo "== Delta update, $pkg $2 -> $3"
  mkdir -p "$dir/ref"
  local old_deb new_deb
  old_deb=$(cached_deb "$pkg" "$2"); new_deb=$(cached_deb "$pkg" "$3")
  release_from_deb "$old_deb" "$dir/old"
  release_from_deb "$new_deb" "$dir/new"
  "$build/vellacor-publish" "$dir/old" > "$work/publish.out" 2>&1 ||
    { echo "  vellacor-publish failed:"; tail -5 "$work/publish.out"; exit 1; }
  changes=$(release_changes "$dir/old" "$dir/new")
  while read -r kind od nd size rel; do
    [ -n "$kind" ] || continue
    count=$((count + 1)); whole=$((whole + size))
    if [ "$kind" = added ]; then reference=$((reference + size)); continue; fi
    # Its notes on tuning go to stderr even with -q: kept for a failure only.
    zstd -q -f -19 --patch-from="$dir/old/$rel" "$dir/new/$rel" -o "$dir/ref/$od-$nd.zst" \
      2> "$work/zstd.err" || { cat "$work/zstd.err"; exit 1; }
    reference=$((reference + $(stat -c %s "$dir/ref/$od-$nd.zst")))
    if [ "$size" -gt "$big_size" ]; then big_rel=$rel; big_od=$od; big_nd=$nd; big_size=$size; fi
  done <<< "$changes"
  # Paths that share an old and a new content share a patch too.
  echo "  $(find "$dir/new" -type f | wc -l) files, $count to bring: $whole bytes whole," \
    "$reference bytes as zstd -19 --patch-from patches (added files whole);" \
    "$(ls "$dir/ref" | wc -l) distinct patches, $(cat "$dir"/ref/*.zst 2>/dev/null | wc -c) bytes"

  "$build/vellacor-publish" --patches-from "$dir/old" "$dir/new" > "$work/publish.out" 2>&1 ||
    { echo "  vellacor-publish --patches-from failed:"; tail -5 "$work/publish.out"; exit 1; }
  sed 's/^/  /' "$work/publish.out"
  [ -f "$dir/new/Update.d/patches.txt" ] || { echo "  no Update.d/patches.txt published"; exit 1; }
  manifest=$(stat -c %s "$dir/new/Update.txt")
  index=$(stat -c %s "$dir/new/Update.d/patches.txt")
  reference=$((reference + manifest + index))
  echo "  Update.txt $manifest bytes, Update.d/patches.txt $index bytes," \
    "published patches: $(ls "$dir/new/Update.d/patches" 2>/dev/null | wc -l)," \
    "$(cat "$dir"/new/Update.d/patches/*.zst 2>/dev/null | wc -c) bytes"
  echo "  reference (zstd patches + Update.txt + patches.txt): $reference bytes"

  serve "$dir/new"
  install_release "$dir/old" "$dir/prog"
  update_and_verify "$dir/prog" "$dir/new" "with patches"
  patched=$(sent_bytes)
  # The same update from a server without Update.d: every changed file whole.
  mv "$dir/new/Update.d" "$dir/Update.d.aside"
  install_release "$dir/old" "$dir/prog"
  update_and_verify "$dir/prog" "$dir/new" "whole files"
  unpatched=$(sent_bytes)
  mv "$dir/Update.d.aside" "$dir/new/Update.d"
  kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=
  line="$patched bytes downloaded / $reference reference = $(ratio "$patched" "$reference"); whole files $unpatched bytes (x$(ratio "$unpatched" "$patched") the patched)"
  echo "  $line  goal 1.1 or less"
  summary+=("patch bytes $pkg: $line  (goal 1.1 or less)")

  [ -n "$big_rel" ] && bench_patch_apply "$pkg" "$dir" "$big_rel" "$big_od" "$big_nd" "$big_size"
}

# The largest changed file of a pair: its patch applied as the updater
# applies it, against copying the new file and digesting it.
bench_patch_apply() {  # bench_patch_apply PACKAGE DIR PATH OLD_DIGEST NEW_DIGEST NEW_SIZE
  local pkg=$1 dir=$2 rel=$3 size=$6 patch old_size peak copy_peak bound line
  patch="$dir/new/Update.d/patches/$4-$5.zst"
  [ -f "$patch" ] || { echo "  no published patch for $rel"; exit 1; }
  old_size=$(stat -c %s "$dir/old/$rel")
  echo "== Applying the patch of $pkg's $rel ($old_size -> $size bytes, patch $(stat -c %s "$patch") bytes)"
  local apply="'$build/bench_patch' apply '$dir/old/$rel' '$patch' $size '$work/applied.bin'"
  eval "$apply" | grep -q "digest=$5 " || { echo "  the applied file's digest is not $5"; exit 1; }
  compare 15 "cp + md5sum" "cp '$dir/new/$rel' '$work/copied.bin' && md5sum '$work/copied.bin'" \
    "ApplyPatch" "$apply" time "3 or less" "patch apply $pkg"
  compare 15 "copy + DigestStream" "'$build/bench_patch' copy '$dir/new/$rel' '$work/copied.bin'" \
    "ApplyPatch" "$apply" time
  peak=$(peak_kib "$build/bench_patch" apply "$dir/old/$rel" "$patch" "$size" "$work/applied.bin")
  copy_peak=$(peak_kib "$build/bench_patch" copy "$dir/new/$rel" "$work/copied.bin")
  bound=$(( (old_size + size) / 1024 + 8192 ))
  line="peak resident memory of the apply $peak KiB, old + new + 8 MiB = $bound KiB (the copy's $copy_peak KiB)"
  echo "  $line"
  summary+=("patch memory $pkg: $line  (goal: at most the bound)")
  rm -f "$work/applied.bin" "$work/copied.bin"
}

bench_patches() {
  local pair
  for pair in "${patch_pairs[@]}"; do
    # shellcheck disable=SC2086
    bench_patch_pair $pair
    rm -rf "${work:?}/${pair%% *}"
  done
}

# A fleet of installations against one nginx: separate program folders (hard
# links of one installed folder where nothing is written or held), each with
# its own runtime folder, released
# from a barrier (a FIFO every installation opens before it starts) so that
# "at once" means at once.
fleet_size=${FLEET:-1000}

# fleet_release FOLDER FILES SEED: FILES small files with paths like a real
# program's, so the manifest has a real manifest's size; an hour old, as a
# release is when most of a fleet checks it.
fleet_release() {
  python3 - "$1" "$2" "$3" <<'PY'
import hashlib, os, random, sys
folder, count, seed = sys.argv[1], int(sys.argv[2]), sys.argv[3]
lines = []
for i in range(count):
    rel = f"Data/Module{i % 40:02d}/Resources/resource-file-{i:05d}.bin"
    os.makedirs(os.path.join(folder, os.path.dirname(rel)), exist_ok=True)
    # A release changes one file in a hundred.
    data = f"{rel} {seed if i % 100 == 0 else 'first'}\n".encode() * 8
    with open(os.path.join(folder, rel), "wb") as f:
        f.write(data)
    lines.append(hashlib.md5(data).hexdigest() + "    " + rel.replace("/", "\\") + "\r\n")
with open(os.path.join(folder, "Update.txt"), "w", newline="") as f:
    f.writelines(lines)
PY
  find "$1" -exec touch -d '1 hour ago' {} +
}

# fleet_run WHAT ARGS...: every installation runs the updater with ARGS, all
# released at once; the log of what nginx answered meanwhile stays in
# $work/fleet-WHAT.log. Any exit code but 0, 3 or 4 stops the benchmark.
fleet_run() {
  local what=$1 i pids=()
  shift
  : > "$work/nginx/fleet.log"
  rm -f "$work/go"; mkfifo "$work/go"
  for i in $(seq "$fleet_size"); do
    ( trap - EXIT; set +e
      cat "$work/go" > /dev/null
      cd "$work/fleet/$i" && XDG_RUNTIME_DIR="$work/fleet/$i-run" ./Updater.exe "$@" \
        > /dev/null 2> "$work/fleet/$i-run/err"
      echo $? > "$work/fleet/$i-run/rc" ) &
    pids+=($!)
  done
  sleep 2
  : > "$work/go"
  wait "${pids[@]}"  # not nginx
  rm -f "$work/go"
  if grep -qvx '[034]' "$work"/fleet/*-run/rc; then
    echo "  $what: $(grep -lvx '[034]' "$work"/fleet/*-run/rc | wc -l) installations failed, e.g.:"
    grep -lvx '[034]' "$work"/fleet/*-run/rc | head -3 | while read -r rc; do
      echo "    exit $(cat "$rc"): $(head -c 300 "${rc%rc}err")"
    done
    exit 1
  fi
  cp "$work/nginx/fleet.log" "$work/fleet-$what.log"
}

# fleet_figures WHAT SCALE: requests, bytes and the peak rate (the most
# requests in one second, SCALE the factor by which waits were shortened, so
# that seconds are counted as the fleet would live them), per installation
# and for a million installations.
fleet_figures() {
  python3 - "$work/fleet-$1.log" "$fleet_size" "$2" "$1" <<'PY'
import collections, sys
log, n, scale, what = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
rows = [line.split() for line in open(log)]
times = [float(r[0]) for r in rows]
sent = sum(int(r[1]) for r in rows)
statuses = collections.Counter(r[2] for r in rows)
start = min(times)
per_second = collections.Counter(int((t - start) / scale) for t in times)
peak = max(per_second.values())
span = (max(times) - start) / scale
print(f"  {what}: {len(rows)} requests ({', '.join(f'{k}: {v}' for k, v in sorted(statuses.items()))}), "
      f"{sent} bytes sent; per installation {len(rows) / n:.2f} requests, {sent / n:,.0f} bytes; "
      f"a million installations: {sent / n * 1e6 / 1e9:,.2f} GB")
# A spread fleet's starts per second grow with its size, their peak only as
# a Poisson count's does: a million's peak is the mean rate of starts plus
# four of its standard deviations, times each start's requests. Started at
# once, a million's requests come in the same second.
starts = 1e6 / max(span, 1.0)
peak_million = len(rows) / n * (starts + 4 * starts ** 0.5)
million = f"{peak_million:,.0f} at peak" if span >= 60 else "all within the same second"
print(f"  {what}: requests over {span:,.0f} s, peak {peak} per second; "
      f"a million installations: {million}")
print(f"RESULT {what} {sent / n:.0f} {peak}")
PY
}

bench_fleet() {
  local n=$fleet_size scale=${FLEET_WAIT_SCALE:-0.05} i
  echo "== A fleet of $n installations against one nginx: a day of checks, a release day"
  ulimit -n 8192 2>/dev/null || true
  fleet_release "$work/fleet-srv" 703 first
  serve "$work/fleet-srv"
  echo "  manifest: $(stat -c %s "$work/fleet-srv/Update.txt") bytes, 703 files"
  # One installation updated once; the others are hard-linked copies of it.
  mkdir -p "$work/fleet/1/Config" "$work/fleet/1-run"
  chmod 700 "$work/fleet/1-run"
  cp "$build/Updater.exe" "$work/fleet/1/"
  printf '[Server]\r\nUrl = %s\r\n' "$base" > "$work/fleet/1/Config/Server.ini"
  (cd "$work/fleet/1" && XDG_RUNTIME_DIR="$work/fleet/1-run" ./Updater.exe --unattended > /dev/null)
  rm -f "$work/fleet/1/Updater.log"
  # What a run opens to write or holds (locks are the file's, not the
  # name's) is each installation's own: the manifest, the settings and the
  # files the release day changes.
  local own
  own=$(cd "$work/fleet/1" && find Update.txt Config -type f; find Data -name 'resource-file-???00.bin')
  for i in $(seq 2 "$n"); do
    cp -al "$work/fleet/1" "$work/fleet/$i"
    (cd "$work/fleet/$i" && for f in $own; do cp --remove-destination "$work/fleet/1/$f" "$f"; done)
    mkdir -m 700 "$work/fleet/$i-run"
  done
  local tags="$work/fleet-tags"
  mkdir -p "$tags"
  for i in $(seq "$n"); do mv "$work/fleet/$i/Config/Update.tag" "$tags/$i"; done

  echo "-- a day without a release: one --check per installation"
  fleet_run whole --check
  fleet_figures whole 1 | grep -v '^RESULT' | sed 's/whole/without a kept validator (as before)/'
  for i in $(seq "$n"); do cp "$tags/$i" "$work/fleet/$i/Config/Update.tag"; done
  fleet_run sync --check
  fleet_figures sync 1 > "$work/sync.out"; grep -v '^RESULT' "$work/sync.out" | sed 's/sync/all at once/'
  VL_TEST_WAIT_SCALE=$scale fleet_run jitter --check --jitter=3600
  fleet_figures jitter "$scale" > "$work/jitter.out"
  grep -v '^RESULT' "$work/jitter.out" | sed 's/jitter/--jitter=3600/'
  read -r _ _ check_bytes sync_peak <<< "$(grep '^RESULT' "$work/sync.out")"
  read -r _ _ _ jitter_peak <<< "$(grep '^RESULT' "$work/jitter.out")"
  summary+=("fleet check: $check_bytes bytes per installation without a release  (goal 2,048 or less)")
  summary+=("fleet peak: $jitter_peak per second with --jitter=3600 against $sync_peak all at once, $(python3 -c "print(f'{$jitter_peak / $sync_peak:.3f}')")  (goal 0.05 or less)")

  echo "-- a release day: one file in a hundred changed, one --unattended per installation"
  fleet_release "$work/fleet-srv" 703 second
  VL_TEST_WAIT_SCALE=$scale fleet_run release --unattended --jitter=3600
  fleet_figures release "$scale" | grep -v '^RESULT'
  cmp -s "$work/fleet/$n/Update.txt" "$work/fleet-srv/Update.txt" ||
    { echo "  the last installation does not hold the new release"; exit 1; }
  kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=
}

echo "machine: $(nproc) cores, $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds"
case "$what" in
  files-changed) bench_files changed ;;
  files-missing) bench_files missing ;;
  download) bench_download ;;
  digest) bench_digest ;;
  check) bench_check ;;
  publish) bench_publish ;;
  all) bench_files changed; bench_files missing; bench_download; bench_digest; bench_check
       bench_publish ;;
  memory) bench_memory ;;
  scan) bench_scan ;;
  baseline) bench_baseline ;;
  patches) bench_patches ;;
  fleet) bench_fleet ;;
  *) echo "unknown benchmark: $what" >&2; exit 2 ;;
esac
print_table
if [ "${#summary[@]}" -gt 0 ]; then
  echo "== Summary (medians and ranges over the repetitions above)"
  printf '  %s\n' "${summary[@]}"
fi
