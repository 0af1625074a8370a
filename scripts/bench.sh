#!/usr/bin/env bash
# Benchmarks, not timed tests: each runs the updater's code and the standard
# tool it is compared with in one run, on the same data, caches warm, and
# prints both and the throughput ratio (ours / theirs; 1.0 is as fast).
#
#   scripts/bench.sh [hash|download|scan|update|startup|all]   (default all)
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
# compare RUNS NAME_THEIRS CMD_THEIRS NAME_OURS CMD_OURS: runs the two commands
# alternately RUNS times after one untimed run of each (caches warm, and memory
# a virtual machine has not handed out before, slow the first time), and
# prints the median and best times and the throughput ratio, ours over theirs.
# BEFORE, when set, runs untimed before every run.
compare() {
  local runs=$1 theirs_name=$2 theirs_cmd=$3 ours_name=$4 ours_cmd=$5 times=() t0 t1
  ${BEFORE:-:}; eval "$theirs_cmd" > /dev/null
  ${BEFORE:-:}; eval "$ours_cmd" > /dev/null
  for _ in $(seq "$runs"); do
    ${BEFORE:-:}; t0=$(now); eval "$theirs_cmd" > /dev/null; t1=$(now); times+=("$t0:$t1")
    ${BEFORE:-:}; t0=$(now); eval "$ours_cmd" > "$work/ours.out"; t1=$(now); times+=("$t0:$t1")
  done
  python3 - "$theirs_name" "$ours_name" "${times[@]}" <<'PY'
import statistics, sys
theirs_name, ours_name = sys.argv[1], sys.argv[2]
spans = [float(b) - float(a) for a, b in (t.split(":") for t in sys.argv[3:])]
theirs, ours = spans[0::2], spans[1::2]
mt, mo = statistics.median(theirs), statistics.median(ours)
print(f"{theirs_name}: median {mt:.2f}s, best {min(theirs):.2f}s;  "
      f"{ours_name}: median {mo:.2f}s, best {min(ours):.2f}s  ({len(theirs)} runs each)")
print(f"throughput ratio {ours_name}/{theirs_name}: median {mt / mo:.3f}, best {min(theirs) / min(ours):.3f}")
PY
  echo "  last run: $(cat "$work/ours.out")"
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
  compare 5 md5sum "md5sum '$work/big.bin'" HashFile "'$build/bench_hash' '$work/big.bin'"
  rm -f "$work/big.bin"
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

bench_update() {
  echo "== Full update of 1,000 small changed files against wget -i"
  make_installation "$work/srv" 1000 2048
  serve "$work/srv"
  mkdir -p "$work/prog/Config" "$work/run" "$work/wget"
  chmod 700 "$work/run"
  cp "$build/Updater.exe" "$work/prog/"
  printf '[Server]\r\nUrl = %s\r\n' "$base" > "$work/prog/Config/Server.ini"
  sed 's/\r$//' "$work/srv/Update.txt" | cut -c37- | tr '\\' '/' | sed "s|^|$base|" > "$work/urls.txt"
  # One run each: the updater's second run would find nothing to do.
  local t0 t1 t2
  t0=$(now); wget -q -i "$work/urls.txt" -P "$work/wget"; t1=$(now)
  (cd "$work/prog" && XDG_RUNTIME_DIR="$work/run" ./Updater.exe --unattended > /dev/null) ; t2=$(now)
  python3 -c "
theirs, ours = $t1 - $t0, $t2 - $t1
print(f'wget -i: {theirs:.2f}s  Updater.exe --unattended: {ours:.2f}s')
print(f'throughput ratio updater/wget: {theirs / ours:.3f} (the 100 ms pause after each file dominates)')"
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
  local runs=31 times=() t0 t1 code
  for _ in $(seq "$runs"); do
    t0=$(now); curl -s -o "$work/curl-Update.txt" "${base}Update.txt"; t1=$(now); times+=("$t0:$t1")
    t0=$(now); code=0
    (cd "$work/start" && XDG_RUNTIME_DIR="$work/start-run" ./Updater.exe --check) || code=$?
    t1=$(now); times+=("$t0:$t1")
    [ "$code" -eq 3 ] || { echo "--check answered $code, not 3" >&2; exit 1; }
  done
  python3 - "${times[@]}" <<'PY'
import statistics, sys
spans = [float(b) - float(a) for a, b in (t.split(":") for t in sys.argv[1:])]
curl, ours = spans[0::2], spans[1::2]
def show(name, xs):
    q = statistics.quantiles(xs, n=4)
    print(f"{name}: median {statistics.median(xs) * 1000:.1f} ms, interquartile "
          f"{q[0] * 1000:.1f}-{q[2] * 1000:.1f} ms, range {min(xs) * 1000:.1f}-{max(xs) * 1000:.1f} ms")
show("curl", curl)
show("Updater.exe --check", ours)
print(f"time ratio --check/curl: median {statistics.median(ours) / statistics.median(curl):.2f} "
      f"(goal 1.5 or less), {len(curl)} runs each")
PY
  kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=
}

echo "machine: $(nproc) cores, $(uname -r)"
case "$what" in
  hash) bench_hash ;;
  download) bench_download ;;
  scan) bench_scan ;;
  update) bench_update ;;
  startup) bench_startup ;;
  all) bench_hash; bench_download; bench_scan; bench_update; bench_startup ;;
  *) echo "unknown benchmark: $what" >&2; exit 2 ;;
esac
