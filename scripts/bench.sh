#!/usr/bin/env bash
# Benchmarks, not timed tests: each runs the updater's code and the standard
# tool it is compared with side by side, alternately, on the same data, caches
# warm, and prints both and their ratio with its median and spread over the
# repetitions. The default run ends with the four ratios the project aims at:
#   update   1,000 small changed files, --unattended / wget -i   goal 2 or less
#   startup  --check of an unchanged manifest / curl            goal 1.5 or less
#   hash     digest throughput, HashFile / md5sum               goal 0.95 or more
#   memory   the digest's peak memory for a large file          bounded, whatever the size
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
#   scripts/bench.sh [issue|update|startup|hash|memory|download|scan|patches|fleet|all]
#     (default issue; all leaves out patches, which may need the network, and fleet)
#   BASELINE=/path/to/an/older/Updater.exe scripts/bench.sh baseline
#     the same full update and --check, that older build against this one
# Needs a plain build in build/ (scripts/test.sh --quick makes one).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD:-$root/build}
what=${1:-issue}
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

bench_hash() {
  echo "== HashFile against md5sum, one 1 GiB file"
  head -c 1G /dev/urandom > "$work/big.bin"
  compare 7 md5sum "md5sum '$work/big.bin'" HashFile "'$build/bench_hash' '$work/big.bin'" \
    throughput "0.95 or more" "digest"
  rm -f "$work/big.bin"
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

bench_download() {
  echo "== DownloadFile against curl, one 1 GiB file from a local nginx"
  mkdir -p "$work/srv"
  head -c 1G /dev/urandom > "$work/srv/big.bin"
  serve "$work/srv"
  # Each run starts with the previous output gone and written back, so that
  # neither tool pays for the other's dirty pages.
  BEFORE="eval rm -f '$work/curl.bin' '$work/dl.bin'; sync" \
    compare 5 curl "curl -s -o '$work/curl.bin' '${base}big.bin'" \
      DownloadFile "'$build/bench_download' '${base}big.bin' '$work/dl.bin'"
  cmp -s "$work/srv/big.bin" "$work/dl.bin" || { echo "download differs"; exit 1; }
  kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=
  rm -rf "$work/srv" "$work/dl.bin" "$work/curl.bin"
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

bench_update() {
  echo "== Full update of 1,000 small changed files: --unattended against wget -i, one nginx"
  make_installation "$work/srv" 1000 2048
  serve "$work/srv"
  mkdir -p "$work/prog/Config" "$work/run" "$work/wget"
  chmod 700 "$work/run"
  cp "$build/Updater.exe" "$work/prog/"
  printf '[Server]\r\nUrl = %s\r\n' "$base" > "$work/prog/Config/Server.ini"
  sed 's/\r$//' "$work/srv/Update.txt" | cut -c37- | tr '\\' '/' | sed "s|^|$base|" > "$work/urls.txt"
  # Before each run: every file changed (gone), nothing remembered; wget's
  # folder empty. wget keeps one connection alive for all its requests.
  reset_update() {
    rm -rf "$work"/prog/d?? "$work/prog/Config/Update.ini" "$work/prog/Update.txt" "$work/wget"
    mkdir -p "$work/wget"
  }
  wget -q -i "$work/urls.txt" -P "$work/wget"
  echo "  connections: wget -i $(connections)"
  reset_update
  (cd "$work/prog" && XDG_RUNTIME_DIR="$work/run" ./Updater.exe --unattended > /dev/null)
  echo "  connections: Updater.exe --unattended $(connections)"
  BEFORE=reset_update compare 5 "wget -i" "wget -q -i '$work/urls.txt' -P '$work/wget'" \
    "Updater.exe --unattended" "(cd '$work/prog' && XDG_RUNTIME_DIR='$work/run' ./Updater.exe --unattended)" \
    time "2 or less" "update"
  kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=
}

bench_startup() {
  echo "== --check of an unchanged manifest against curl fetching the same manifest"
  make_installation "$work/start-srv" 100 1024
  serve "$work/start-srv"
  mkdir -p "$work/start/Config" "$work/start-run"
  chmod 700 "$work/start-run"
  cp "$build/Updater.exe" "$work/start/"
  printf '[Server]\r\nUrl = %s\r\n' "$base" > "$work/start/Config/Server.ini"
  # One update first: from then on the manifest is the remembered one (exit 3).
  (cd "$work/start" && XDG_RUNTIME_DIR="$work/start-run" ./Updater.exe --unattended > /dev/null)
  check() {
    local code=0
    (cd "$work/start" && XDG_RUNTIME_DIR="$work/start-run" ./Updater.exe --check) || code=$?
    [ "$code" -eq 3 ] || { echo "--check answered $code, not 3" >&2; exit 1; }
  }
  compare 31 curl "curl -s -o '$work/curl-Update.txt' '${base}Update.txt'" \
    "Updater.exe --check" check time "1.5 or less" "startup"
  kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=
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

echo "machine: $(nproc) cores, $(uname -r)"
case "$what" in
  hash) bench_hash ;;
  memory) bench_memory ;;
  download) bench_download ;;
  scan) bench_scan ;;
  update) bench_update ;;
  baseline) bench_baseline ;;
  startup) bench_startup ;;
  patches) bench_patches ;;
  fleet) bench_fleet ;;
  issue) bench_update; bench_startup; bench_hash; bench_memory ;;
  all) bench_update; bench_startup; bench_hash; bench_memory; bench_download; bench_scan ;;
  *) echo "unknown benchmark: $what" >&2; exit 2 ;;
esac
if [ "${#summary[@]}" -gt 0 ]; then
  echo "== Summary (medians and ranges over the repetitions above)"
  printf '  %s\n' "${summary[@]}"
fi
