#!/usr/bin/env bash
# The updater's main job on a local example: two releases of a small Vellacor
# installation published with the manifest tool, the second served by nginx on
# loopback, the first laid out as the installed program folder, and the updater
# run there (in its window with --auto when a display is present, with
# --unattended otherwise). Run it again at will: it starts from scratch.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
demo=${VELLACOR_DEMO_DIR:-/tmp/vellacor-demo}

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build Updater.exe vellacor-publish >/dev/null 2>&1 || ninja -C build Updater vellacor-publish

# A server left over from an earlier run would hold its port and folder.
if [ -f "$demo/server/nginx.pid" ]; then
  kill "$(cat "$demo/server/nginx.pid")" 2>/dev/null || true
  sleep 0.3
fi
rm -rf "$demo"
mkdir -p "$demo"
prog="$demo/Vellacor"
server="$demo/server"
publish="$root/build/vellacor-publish"

vellacor_exe() {  # the example's main application: notes that it ran
  printf '#!/bin/sh\n# Vellacor %s\necho "Vellacor %s started $(date)" >> "$(dirname "$0")/Vellacor-started.txt"\n' "$1" "$1"
}

echo "== Two releases"
r1="$demo/releases/1.0"
r2="$demo/releases/2.0"
mkdir -p "$r1/data/levels" "$r1/docs" "$r2/data/levels" "$r2/docs" "$r2/saves"
cp build/Updater.exe "$r1/Updater.exe"
vellacor_exe 1.0 > "$r1/Vellacor.exe"
echo "Vellacor, the example installation." > "$r1/Readme.txt"
echo "level one, first edition" > "$r1/data/levels/level1.dat"
echo "a file release 2.0 no longer ships" > "$r1/data/old.dat"
echo "The manual." > "$r1/docs/Getting Started.txt"
# 2.0 changes, adds and removes files, adds an empty folder and a new updater.
{ cat build/Updater.exe; printf '\n# release 2.0\n'; } > "$r2/Updater.exe"
vellacor_exe 2.0 > "$r2/Vellacor.exe"
cp "$r1/Readme.txt" "$r2/Readme.txt"
echo "level one, second edition" > "$r2/data/levels/level1.dat"
head -c 300000 /dev/urandom > "$r2/data/levels/level2.dat"
cp "$r1/docs/Getting Started.txt" "$r2/docs/Getting Started.txt"
chmod 755 "$r1/Updater.exe" "$r2/Updater.exe" "$r1/Vellacor.exe" "$r2/Vellacor.exe"
"$publish" "$r1"
# Patches from 1.0 for what changed: an installation of 1.0 fetches those instead.
"$publish" --patches-from "$r1" "$r2"
echo "release 2.0 manifest:"
sed 's/^/  /' "$r2/Update.txt"

echo "== Release 2.0 served by nginx on loopback"
mkdir -p "$server"
port=$(python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
cat > "$server/nginx.conf" <<CONF
daemon on; worker_processes 1; user root;
error_log $server/error.log; pid $server/nginx.pid;
events { worker_connections 64; }
http { access_log $server/access.log; sendfile on; limit_rate 2m;
  client_body_temp_path $server; proxy_temp_path $server; fastcgi_temp_path $server;
  uwsgi_temp_path $server; scgi_temp_path $server;
  server { listen 127.0.0.1:$port; root $r2; } }
CONF
nginx -c "$server/nginx.conf" -p "$server" -e "$server/error.log"
trap 'kill "$(cat "$server/nginx.pid" 2>/dev/null)" 2>/dev/null || true' EXIT
url="http://127.0.0.1:$port/"
echo "  $url  (serving $r2)"

echo "== Release 1.0 installed in $prog"
cp -a "$r1" "$prog"
mkdir -p "$prog/Config"
# As the updater leaves a completed update of 1.0.
printf '\xef\xbb\xbf[Last]\r\nHash = %s\r\nDirty = false\r\nTime = %s\r\n' \
  "$(md5sum < "$r1/Update.txt" | cut -c1-32)" "$(date +%s)" > "$prog/Config/Update.ini"
printf '[Server]\r\nUrl = %s\r\n' "$url" > "$prog/Config/Server.ini"

echo "== Updater.exe --check"
set +e
(cd "$prog" && ./Updater.exe --check)
echo "  exit code $? (2: an update is available)"
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "== Updater.exe --auto, in its window (close it when it is done)"
  (cd "$prog" && ./Updater.exe --auto)
  # After replacing itself the updater's successor carries on in a new window.
  while pgrep -f "^$prog/Updater.exe" >/dev/null; do sleep 0.5; done
else
  echo "== Updater.exe --unattended (no display)"
  (cd "$prog" && ./Updater.exe --unattended)
  echo "  exit code $? (0: updated)"
fi

echo "== The program folder now"
(cd "$prog" && find . -path ./Config -prune -o \( -type f -o -type d -empty \) -print | sort | sed 's/^/  /')
echo "== vellacor-publish --verify on it"
"$publish" --verify "$prog" | sed 's/^/  /'
echo "  (the updater never deletes: a file 2.0 no longer lists stays)"
set -e
echo "== Where things are"
echo "  program folder:  $prog"
echo "  update server:   $url serving $r2 (access log $server/access.log)"
echo "  activity log:    $prog/Updater.log (UTF-16LE); the last run's lines:"
iconv -f UTF-16LE -t UTF-8 "$prog/Updater.log" | sed 's/^\xef\xbb\xbf//; s/\r$//; s/^/    /'
echo "== Server stopped"
