#!/usr/bin/env bash
# The Debian packages as an administrator meets them: made by cpack from this
# build folder, checked by lintian, installed with apt on this machine, the
# service's command run as the service's user against nginx on loopback
# through two releases (the second replaces the updater), dpkg -V, and a
# purge after which nothing of theirs is left.
#   deb_test.sh <build folder> <project version> <the build's VL_RELEASE_PUBLIC_KEY>
#               <the build's VL_SANITIZE>
# Exit code 77: skipped, with the reason.
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
release_key=$3
sanitize=$4
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# Nobody installs a sanitized build; the plain build's run covers the packages.
[ -z "$sanitize" ] || skip "a package of a build with VL_SANITIZE=$sanitize is no package to ship"

[ "$(id -u)" -eq 0 ] || skip "installs the packages on this machine, which needs root"
for tool in dpkg apt-get lintian nginx runuser python3; do
  command -v "$tool" > /dev/null || skip "$tool is not installed"
done
# Only the holder of that key's secret can sign releases such an updater takes.
[ -z "$release_key" ] || skip "this build takes only releases signed with its VL_RELEASE_PUBLIC_KEY"
# After a purge dpkg may not know the package at all.
absent() {
  case $(dpkg-query -W -f='${db:Status-Status}' "$1" 2> /dev/null || true) in
    '' | not-installed) return 0 ;;
    *) return 1 ;;
  esac
}
for p in vellacor-updater vellacor-updater-window; do
  absent "$p" || skip "$p is on this machine already"
done
getent passwd vellacor > /dev/null && skip "this machine has a user vellacor already"
[ ! -e /var/lib/vellacor ] || skip "/var/lib/vellacor exists already"

work=$(mktemp -d /tmp/vl-deb-XXXXXX)
cleanup() {
  [ -f "$work/server/nginx.pid" ] && kill "$(cat "$work/server/nginx.pid")" 2> /dev/null
  if ! absent vellacor-updater || ! absent vellacor-updater-window; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vellacor-updater-window vellacor-updater \
      > /dev/null 2>&1 || true
  fi
  # The test began without these (else it skipped): a purge that failed to
  # take them must not leave them on the machine either.
  if getent passwd vellacor > /dev/null; then userdel vellacor 2> /dev/null || true; fi
  if getent group vellacor > /dev/null; then groupdel vellacor 2> /dev/null || true; fi
  rm -rf /var/lib/vellacor "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive

echo "== cpack -G DEB (at ${SECONDS} s)"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" > cpack.log 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
updater_deb=$(ls "$work"/pkg/vellacor-updater_"$version"_*.deb)
window_deb=$(ls "$work"/pkg/vellacor-updater-window_"$version"_*.deb)

echo "== lintian (at ${SECONDS} s)"
lintian_rc=0
lintian --fail-on error "$updater_deb" "$window_deb" 2>&1 | grep -v 'root privileges' ||
  lintian_rc=${PIPESTATUS[0]}
[ "$lintian_rc" -eq 0 ] || fail "lintian found errors"

# A server that only runs --unattended must not pull in a desktop.
depends=$(dpkg-deb -f "$updater_deb" Depends)
! grep -Eq 'gtk|wx|libx11' <<< "$depends" || fail "the updater's package depends on a window: $depends"
grep -q "vellacor-updater (= $version)" <<< "$(dpkg-deb -f "$window_deb" Depends)" ||
  fail "the window's package does not depend on the updater of its version"

echo "== apt-get install (at ${SECONDS} s)"
apt-get install -y -qq "$updater_deb" "$window_deb" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "apt-get install failed"; }
pkglib=$(dirname "$(dpkg -L vellacor-updater | grep '/Updater\.exe$')")
unit=$(dpkg -L vellacor-updater | grep '/vellacor-update\.service$')
unit_user=$(sed -n 's/^User=//p' "$unit")
# systemd splits the command line on blanks; the unit quotes nothing.
read -ra exec_start <<< "$(sed -n 's/^ExecStart=//p' "$unit")"
folder=$(dirname "${exec_start[0]}")
[ "$unit_user" = vellacor ] || fail "the service runs as '$unit_user'"
[ "$(getent passwd vellacor | cut -d: -f7)" = /usr/sbin/nologin ] || fail "vellacor can log in"
[ "$(stat -c %U "$folder")" = vellacor ] || fail "$folder is not the service user's"
cmp -s "$pkglib/Updater.exe" "$folder/Updater.exe" || fail "no packaged Updater.exe in $folder"
# The folder's copy finds the window's library beside itself, and only there.
runpath=$(readelf -d "$folder/Updater.exe" | grep -o 'runpath: \[[^]]*\]' || true)
[ "$runpath" = 'runpath: [$ORIGIN]' ] || fail "the packaged run path is '$runpath'"
cmp -s "$pkglib/UpdaterWindow.so" "$folder/UpdaterWindow.so" || fail "no window library in $folder"
if compgen -G "/etc/systemd/system/*.wants/vellacor-update.*" > /dev/null; then
  fail "the timer is enabled on installation"
fi

echo "== two releases, the second with a new updater, on nginx (at ${SECONDS} s)"
r1=$work/releases/1.0
r2=$work/releases/2.0
mkdir -p "$r1/data" "$r2/data"
cp "$pkglib/Updater.exe" "$r1/Updater.exe"
{ cat "$pkglib/Updater.exe"; printf '\n# release 2.0\n'; } > "$r2/Updater.exe"
printf '#!/bin/sh\necho Vellacor 1.0\n' > "$r1/Vellacor.exe"
printf '#!/bin/sh\necho Vellacor 2.0\n' > "$r2/Vellacor.exe"
echo "level one" > "$r1/data/level1.dat"
echo "level one, second edition" > "$r2/data/level1.dat"
head -c 100000 /dev/urandom > "$r2/data/level2.dat"
chmod 755 "$r1"/*.exe "$r2"/*.exe
/usr/bin/vellacor-publish "$r1" > /dev/null
/usr/bin/vellacor-publish "$r2" > /dev/null
mkdir -p "$work/server"
ln -s "$r1" "$work/site"
port=$(python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
cat > "$work/server/nginx.conf" << CONF
daemon on; worker_processes 1; user root;
error_log $work/server/error.log; pid $work/server/nginx.pid;
events { worker_connections 64; }
http { access_log $work/server/access.log;
  client_body_temp_path $work/server; proxy_temp_path $work/server; fastcgi_temp_path $work/server;
  uwsgi_temp_path $work/server; scgi_temp_path $work/server;
  server { listen 127.0.0.1:$port; root $work/site; } }
CONF
nginx -c "$work/server/nginx.conf" -p "$work/server" -e "$work/server/error.log"
# What an administrator does to point an installation at another server.
runuser -u vellacor -- sh -c "mkdir -p '$folder/Config' &&
  printf '[Server]\r\nUrl = http://127.0.0.1:$port/\r\n' > '$folder/Config/Server.ini'"

run_service() {  # the unit's command as its user, in a bare environment as systemd gives it
  local rc=0
  (cd / && env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin runuser -u "$unit_user" -- "${exec_start[@]}") \
    > "$work/run.log" 2>&1 || rc=$?
  [ "$rc" -eq "$1" ] || { cat "$work/run.log"; fail "the service's command ended with $rc, not $1"; }
}
run_service 0
cmp -s "$r1/Vellacor.exe" "$folder/Vellacor.exe" || fail "release 1.0 was not installed"
ln -sfn "$r2" "$work/site"
run_service 0
for f in Updater.exe Vellacor.exe data/level1.dat data/level2.dat; do
  cmp -s "$r2/$f" "$folder/$f" || fail "$f of release 2.0 is not in the program folder"
done
[ ! -e "$folder/Updater.exe.old" ] && [ ! -e "$folder/Updater.exe.new" ] ||
  fail "the self-replacement left Updater.exe.old or .new"
run_service 3

echo "== dpkg -V after the self-replacement (at ${SECONDS} s)"
verify=$(dpkg -V vellacor-updater vellacor-updater-window 2>&1) || fail "dpkg -V: $verify"
[ -z "$verify" ] || fail "dpkg -V: $verify"
# Installing the package again keeps the updater that the server gave.
apt-get install -y -qq --reinstall "$updater_deb" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "apt-get install --reinstall failed"; }
cmp -s "$r2/Updater.exe" "$folder/Updater.exe" || fail "reinstalling undid the self-replacement"

echo "== apt-get purge (at ${SECONDS} s)"
uid=$(id -u vellacor)
gid=$(id -g vellacor)
home=$(getent passwd vellacor | cut -d: -f6)
# The updater's locks live in the home, outside the program folder.
[ -d "$home/.cache/vellacor" ] || fail "the updater kept no locks in $home (nothing to purge)"
apt-get purge -y -qq vellacor-updater-window vellacor-updater > "$work/purge.log" 2>&1 ||
  { cat "$work/purge.log"; fail "apt-get purge failed"; }
absent vellacor-updater && absent vellacor-updater-window || fail "a package is left after purge"
! getent passwd vellacor > /dev/null || fail "the user vellacor is left"
! getent group vellacor > /dev/null || fail "the group vellacor is left"
# The README names nothing that a purge keeps.
left=$(find /etc /usr /var /opt /srv /home -xdev -iname '*vellacor*' 2> /dev/null || true)
[ -z "$left" ] || fail "left after purge: $left"
left=$(find /etc /usr /var /opt /srv /home /tmp -xdev \( -uid "$uid" -o -gid "$gid" \) 2> /dev/null || true)
[ -z "$left" ] || fail "left after purge, of the service user's: $left"
echo "PASS: packages built, lintian-clean, installed, updated as the service user, purged"
