#!/usr/bin/env bash
# Benchmarks, not timed tests: each runs the updater's code and the standard
# tool it is compared with in one run, on the same data, caches warm, and
# prints both and the throughput ratio (ours / theirs; 1.0 is as fast).
#
#   scripts/bench.sh [hash|download|scan|update|all]   (default all)
# Needs a plain build in build/ (scripts/test.sh --quick makes one).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD:-$root/build}
what=${1:-all}
work=$(mktemp -d /tmp/vl-bench-XXXXXX)
nginx_pid=
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
# report NAME_THEIRS T0 T1 NAME_OURS T2 [NOTE]: times the two runs took and the
# throughput ratio, ours over theirs (their seconds / our seconds).
report() {
  python3 - "$@" <<'PY'
import sys
theirs_name, t0, t1, ours_name, t2 = sys.argv[1:6]
note = sys.argv[6] if len(sys.argv) > 6 else ""
theirs, ours = float(t1) - float(t0), float(t2) - float(t1)
print(f"{theirs_name}: {theirs:.2f}s  {ours_name}: {ours:.2f}s")
print(f"throughput ratio {ours_name}/{theirs_name}: {theirs / ours:.3f} {note}".rstrip())
PY
}

serve() {  # serve() FOLDER: nginx on a free loopback port; sets $base
  local port
  port=$(python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
  mkdir -p "$work/nginx"
  cat > "$work/nginx/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1; user root;
error_log $work/nginx/error.log; pid $work/nginx/nginx.pid;
events { worker_connections 256; }
http { access_log off; sendfile on; keepalive_requests 100000;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$port; root $1; } }
CONF
  nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
  nginx_pid=$!
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
  base="http://127.0.0.1:$port/"
}

bench_hash() {
  echo "== HashFile against md5sum, one 1 GiB file"
  head -c 1G /dev/urandom > "$work/big.bin"
  # One untimed run of each first: caches warm, and memory the machine has
  # not handed out before (slow to touch the first time on a virtual machine).
  md5sum "$work/big.bin" > /dev/null
  "$build/bench_hash" "$work/big.bin" > /dev/null
  local t0 t1 t2 out
  t0=$(now); md5sum "$work/big.bin" > /dev/null; t1=$(now)
  out=$("$build/bench_hash" "$work/big.bin"); t2=$(now)
  report md5sum "$t0" "$t1" HashFile "$t2"
  echo "  $out"
  rm -f "$work/big.bin"
}

bench_download() {
  echo "== DownloadFile against curl, one 1 GiB file from a local nginx (median of 3 alternating runs)"
  mkdir -p "$work/srv"
  head -c 1G /dev/urandom > "$work/srv/big.bin"
  serve "$work/srv"
  cat "$work/srv/big.bin" > /dev/null
  # Each run starts with the previous output gone and written back, so that
  # neither tool pays for the other's dirty pages.
  fresh() { rm -f "$work/curl.bin" "$work/ours.bin"; sync; }
  local theirs=() ours=() out t0 t1
  fresh; curl -s -o "$work/curl.bin" "${base}big.bin"
  fresh; "$build/bench_download" "${base}big.bin" "$work/ours.bin" > /dev/null
  for _ in 1 2 3; do
    fresh; t0=$(now); curl -s -o "$work/curl.bin" "${base}big.bin"; t1=$(now)
    theirs+=("$(python3 -c "print($t1-$t0)")")
    fresh; t0=$(now); out=$("$build/bench_download" "${base}big.bin" "$work/ours.bin"); t1=$(now)
    ours+=("$(python3 -c "print($t1-$t0)")")
    cmp -s "$work/srv/big.bin" "$work/ours.bin" || { echo "download differs"; exit 1; }
  done
  python3 - "${theirs[@]}" "${ours[@]}" <<'PY'
import statistics, sys
values = [float(v) for v in sys.argv[1:]]
theirs, ours = statistics.median(values[:3]), statistics.median(values[3:])
print(f"curl: {theirs:.2f}s  DownloadFile: {ours:.2f}s")
print(f"throughput ratio DownloadFile/curl: {theirs / ours:.3f}")
PY
  echo "  last run: $out"
  kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=
  rm -rf "$work/srv" "$work/ours.bin" "$work/curl.bin"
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
  (cd "$work/inst" && find . -name '*.bin' -type f -print0 | xargs -0 md5sum > /dev/null)
  (cd "$work/inst" && "$build/bench_scan" > /dev/null)
  local t0 t1 t2 out
  t0=$(now); (cd "$work/inst" && find . -name '*.bin' -type f -print0 | xargs -0 md5sum > /dev/null); t1=$(now)
  out=$(cd "$work/inst" && "$build/bench_scan"); t2=$(now)
  report md5sum "$t0" "$t1" scan "$t2"
  echo "  $out"
  rm -rf "$work/inst"
}

bench_update() {
  echo "== Full update of 1,000 small changed files against wget -i"
  make_installation "$work/srv" 1000 2048
  serve "$work/srv"
  mkdir -p "$work/prog/Config" "$work/run" "$work/wget"
  chmod 700 "$work/run"
  cp "$build/Updater.exe" "$work/prog/"
  printf '[Server]\r\nUrl = %s\r\n' "$base" > "$work/prog/Config/Server.ini"
  sed 's/\r$//' "$work/srv/Update.txt" | cut -c37- | tr '\\' '/' | sed "s|^|$base|" > "$work/urls.txt"
  local t0 t1 t2
  t0=$(now); wget -q -i "$work/urls.txt" -P "$work/wget"; t1=$(now)
  (cd "$work/prog" && XDG_RUNTIME_DIR="$work/run" ./Updater.exe --unattended > /dev/null) ; t2=$(now)
  report "wget -i" "$t0" "$t1" "Updater.exe --unattended" "$t2" "(the 100 ms pause after each file dominates)"
  kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=
}

echo "machine: $(nproc) cores, $(uname -r)"
case "$what" in
  hash) bench_hash ;;
  download) bench_download ;;
  scan) bench_scan ;;
  update) bench_update ;;
  all) bench_hash; bench_download; bench_scan; bench_update ;;
  *) echo "unknown benchmark: $what" >&2; exit 2 ;;
esac
