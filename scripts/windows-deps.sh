#!/usr/bin/env bash
# Builds, for the Windows build, the libraries that Debian ships no Windows
# build of, from Debian's own source packages, into DEPS_DIR/prefix: zlib
# and libzstd (the static libraries alone), libcurl (Schannel, decoding gzip,
# deflate and zstd bodies with those two), GoogleTest with gMock, libsodium,
# and copies the SimpleIni header there. Each is built once and rebuilt only
# when its Debian version, its options or the toolchain file change (a stamp
# file per library in DEPS_DIR; libcurl's also when zlib or libzstd is). DEPS_DIR lies
# outside the clone by default so that fresh clones on one machine (CI) share
# it; a lock keeps two runs from building into it at once.
#
#   scripts/windows-deps.sh [DEPS_DIR]
#   (default: $VL_WIN_DEPS_CACHE, else ~/.cache/vellacor/win-deps)
#
# The sources are those of the installed Linux packages' versions (zlib's
# that of zlib1g-dev). When the archive does not serve libzstd's (a security
# upload whose source is not mirrored), the newest earlier Debian revision of
# the same upstream version that it serves is built instead, with a warning on
# every run (with a
# release key built in, the updater decodes only patches whose digest the
# signed index lists: a frame reaches the decoder only as the publisher made
# it). VL_ZSTD_SOURCE_VERSION names the version to build outright.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps=$(realpath -m "${1:-${VL_WIN_DEPS_CACHE:-$HOME/.cache/vellacor/win-deps}}")
prefix=$deps/prefix
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=${VL_JOBS:-$(nproc)}
mkdir -p "$deps/src" "$prefix/include"
exec 9>"$deps/.lock"
flock 9

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

installed_version() { dpkg-query -W -f='${Version}' "$1"; }

# The key a library is built with: its version, its options, the toolchain.
stamp_key() {
  printf '%s %s\n' "$1" "$(printf '%s\n' "${@:2}" | cat - "$toolchain" | sha256sum | cut -c1-16)"
}
up_to_date() { [ -f "$deps/$1.stamp" ] && [ "$(cat "$deps/$1.stamp")" = "$2" ]; }

# Runs a build step with its output in deps/NAME.log, shown only on failure.
logged() {
  local name=$1
  shift
  if ! "$@" >>"$deps/$name.log" 2>&1; then
    echo "windows-deps: $name failed; the end of $deps/$name.log:" >&2
    tail -n 40 "$deps/$name.log" >&2
    exit 1
  fi
}

# apt-get source needs the archive's deb-src entries for the same suites.
ensure_deb_src() {
  if apt-get source --print-uris -qq curl >/dev/null 2>&1; then return; fi
  local deb822=/etc/apt/sources.list.d/debian.sources
  if [ -f "$deb822" ]; then
    "${sudo_cmd[@]}" sed -i -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb deb-src/' "$deb822"
  fi
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/vellacor-deb-src.list >/dev/null
  fi
  "${sudo_cmd[@]}" apt-get update -qq
}

# Unpacks Debian's source package NAME at VERSION (patches applied) below
# deps/src; source_dir names the unpacked tree. False, leaving nothing
# behind, when the archive does not serve that version.
try_debian_source() {
  # An epoch's colon stays out of the path (zlib's "1:").
  local name=$1 version=$2 dir=$deps/src/$1-${2//:/_}
  if [ ! -f "$dir/.unpacked" ]; then
    ensure_deb_src
    rm -rf "$dir"
    mkdir -p "$dir"
    if ! (cd "$dir" && apt-get source -qq "$name=$version" >>"$deps/$name.log" 2>&1); then
      rm -rf "$dir"
      return 1
    fi
    touch "$dir/.unpacked"
  fi
  source_dir=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1)
}

# As try_debian_source, but a source it cannot fetch ends the script.
debian_source() {
  if ! try_debian_source "$@"; then
    echo "windows-deps: the source of $1 $2 could not be fetched; the end of $deps/$1.log:" >&2
    tail -n 20 "$deps/$1.log" >&2
    exit 1
  fi
}

cmake_common=(-G Ninja "-DCMAKE_TOOLCHAIN_FILE=$toolchain" -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_INSTALL_PREFIX=$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# cmake_library NAME SOURCE_DIR KEY OPTIONS...
cmake_library() {
  local name=$1 src=$2 key=$3 start=$SECONDS
  shift 3
  rm -rf "$deps/build/$name" "$deps/$name.log" "$deps/$name.stamp"
  echo "windows-deps: building $name ($key)" >&2
  logged "$name" cmake -S "$src" -B "$deps/build/$name" "${cmake_common[@]}" "$@"
  logged "$name" ninja -C "$deps/build/$name" -j "$jobs" install
  echo "$key" >"$deps/$name.stamp"
  echo "windows-deps: $name built in $((SECONDS - start)) s" >&2
}

# SimpleIni is one header; the Windows build uses it with SI_CONVERT_WIN32.
# Copied alone so that no Linux header lands on the mingw include path.
if ! cmp -s /usr/include/SimpleIni.h "$prefix/include/SimpleIni.h"; then
  install -m 644 /usr/include/SimpleIni.h "$prefix/include/SimpleIni.h"
fi

# GoogleTest and gMock from the sources Debian installs in /usr/src.
gtest_options=(-DBUILD_GMOCK=ON -DINSTALL_GTEST=ON)
key=$(stamp_key "$(installed_version googletest)" "${gtest_options[@]}")
if ! up_to_date googletest "$key"; then
  cmake_library googletest /usr/src/googletest "$key" "${gtest_options[@]}"
fi

# libsodium has no CMake build: its autotools build for the mingw host (the
# Debian source has no generated configure). No -fstack-protector: with mingw
# that would need libssp in every program.
sodium_options=(--host=x86_64-w64-mingw32 --disable-shared --enable-static --disable-ssp)
sodium_version=$(installed_version libsodium-dev)
key=$(stamp_key "$sodium_version" "${sodium_options[@]}")
if ! up_to_date libsodium "$key"; then
  debian_source libsodium "$sodium_version"
  if [ ! -x "$source_dir/configure" ]; then
    (cd "$source_dir" && logged libsodium autoreconf -fi)
  fi
  start=$SECONDS
  rm -rf "$deps/build/libsodium" "$deps/libsodium.log"
  mkdir -p "$deps/build/libsodium"
  echo "windows-deps: building libsodium ($key)" >&2
  (cd "$deps/build/libsodium" &&
    logged libsodium "$source_dir/configure" "${sodium_options[@]}" "--prefix=$prefix" \
      CC="ccache x86_64-w64-mingw32-gcc-posix" &&
    logged libsodium make -j "$jobs" install)
  echo "$key" >"$deps/libsodium.stamp"
  echo "windows-deps: libsodium built in $((SECONDS - start)) s" >&2
fi

# zlib, for libcurl's gzip and deflate decoding: the static library alone,
# as libz.a. Only its target is built: the DLL of zlib's CMake build wants
# win32/zlib1.rc, which Debian's source leaves out.
zlib_options=(-DSKIP_INSTALL_ALL=ON)
zlib_version=$(installed_version zlib1g-dev)
key=$(stamp_key "$zlib_version" "${zlib_options[@]}" zlibstatic)
if ! up_to_date zlib "$key"; then
  debian_source zlib "$zlib_version"
  start=$SECONDS
  rm -rf "$deps/build/zlib" "$deps/zlib.log" "$deps/zlib.stamp"
  echo "windows-deps: building zlib ($key)" >&2
  logged zlib cmake -S "$source_dir" -B "$deps/build/zlib" "${cmake_common[@]}" "${zlib_options[@]}"
  logged zlib ninja -C "$deps/build/zlib" -j "$jobs" zlibstatic
  install -m 644 "$deps/build/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
  install -m 644 "$source_dir/zlib.h" "$deps/build/zlib/zconf.h" "$prefix/include/"
  echo "$key" >"$deps/zlib.stamp"
  echo "windows-deps: zlib built in $((SECONDS - start)) s" >&2
fi

# libzstd, for patches and for libcurl's zstd decoding: the library alone. No
# threads (each worker decodes its own frame) and no legacy formats (a patch
# is always a current frame, and curl decodes only current frames).
zstd_options=(-DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON
  -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_CONTRIB=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF
  -DZSTD_LEGACY_SUPPORT=OFF)
zstd_installed=$(installed_version libzstd-dev)
zstd_version=${VL_ZSTD_SOURCE_VERSION:-$zstd_installed}
key=$(stamp_key "$zstd_version" "${zstd_options[@]}")
if ! up_to_date libzstd "$key" && [ -z "${VL_ZSTD_SOURCE_VERSION:-}" ] &&
  ! try_debian_source libzstd "$zstd_version"; then
  # Earlier revisions of the same upstream version, newest first.
  upstream=${zstd_installed%-*}
  zstd_version=
  for candidate in $(apt-cache showsrc libzstd | sed -n 's/^Version: //p' | sort -u); do
    if [ "${candidate%-*}" = "$upstream" ] &&
      dpkg --compare-versions "$candidate" lt "$zstd_installed" &&
      { [ -z "$zstd_version" ] || dpkg --compare-versions "$candidate" gt "$zstd_version"; }; then
      zstd_version=$candidate
    fi
  done
  [ -n "$zstd_version" ] || {
    echo "windows-deps: the archive serves no source of libzstd $upstream" >&2
    exit 1
  }
  key=$(stamp_key "$zstd_version" "${zstd_options[@]}")
fi
if [ "$zstd_version" != "$zstd_installed" ]; then
  echo "windows-deps: warning: libzstd for Windows from source $zstd_version, not the" \
    "installed $zstd_installed, whose source the archive does not serve: it lacks that" \
    "version's fixes" >&2
fi
if ! up_to_date libzstd "$key"; then
  debian_source libzstd "$zstd_version"
  cmake_library libzstd "$source_dir/build/cmake" "$key" "${zstd_options[@]}"
fi

# libcurl: the Linux build's version, TLS through Schannel (Windows' own
# certificate store), HTTP and HTTPS only; bodies sent with gzip, deflate or
# zstd are decoded with the static zlib and libzstd above, and nothing else
# optional. Rebuilt when either of those is.
curl_options=(-DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  -DCURL_ZLIB=ON "-DZLIB_INCLUDE_DIR=$prefix/include" "-DZLIB_LIBRARY=$prefix/lib/libz.a"
  -DCURL_ZSTD=ON "-DZstd_INCLUDE_DIR=$prefix/include" "-DZstd_LIBRARY=$prefix/lib/libzstd.a"
  -DCURL_BROTLI=OFF -DUSE_NGHTTP2=OFF
  -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF
  -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DUSE_LIBRTMP=OFF -DENABLE_ARES=OFF)
curl_version=$(installed_version libcurl4-openssl-dev)
key=$(stamp_key "$curl_version" "${curl_options[@]}" "$(cat "$deps/zlib.stamp" "$deps/libzstd.stamp")")
if ! up_to_date curl "$key"; then
  debian_source curl "$curl_version"
  cmake_library curl "$source_dir" "$key" "${curl_options[@]}"
fi
