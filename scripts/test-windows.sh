#!/usr/bin/env bash
# Builds the Windows DLLs and the test executables with mingw-w64, the 32-bit
# ones (i686) into build-windows/ and the 64-bit ones (x86_64) into
# build-windows64/, from the same sources, and runs each suite under Wine in
# a fresh Wine prefix of its own (32-bit, 64-bit) whose ANSI code page is 936.
#   scripts/test-windows.sh [ctest arguments...]    e.g. scripts/test-windows.sh -L token
#   QLCRYPT_WINDOWS32=0   leaves the 32-bit build out
#   QLCRYPT_WINDOWS64=0   leaves the 64-bit build out
# With both, the 64-bit suite also runs the 32-bit tool in its prefix (the
# registry view that both DLLs share). It sets the Windows builds up first
# (scripts/setup.sh --windows / --windows64), unless its caller did and gives
# the folders of libcrypto and GoogleTest for Windows in QLCRYPT_WIN_OPENSSL
# and QLCRYPT_WIN_GTEST (32-bit), QLCRYPT_WIN64_OPENSSL and QLCRYPT_WIN64_GTEST
# (64-bit); scripts/test.sh does. Wine keeps its server's files in each build
# folder (tmp/) and makes no menus or desktop files.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-target.sh

arches=()
[ "${QLCRYPT_WINDOWS32:-1}" != 0 ] && arches+=(i686)
[ "${QLCRYPT_WINDOWS64:-1}" != 0 ] && arches+=(x86_64)
((${#arches[@]})) || { echo "test-windows: both Windows builds left out" >&2; exit 2; }

setup=()
for arch in "${arches[@]}"; do
  windows_target "$arch"
  openssl=${win_var}_OPENSSL gtest=${win_var}_GTEST
  if [ -z "${!openssl:-}" ] || [ -z "${!gtest:-}" ]; then
    case "$arch" in i686) setup+=(--windows) ;; x86_64) setup+=(--windows64) ;; esac
  fi
done
if ((${#setup[@]})); then
  assignments=$(scripts/setup.sh "${setup[@]}")
  eval "$assignments"
fi
source scripts/cross.sh

# Mono, Gecko and the menu builder are not needed. The build's own messages
# stay in English.
export LC_ALL=C.UTF-8
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# Each build folder's Wine prefix, and the folder where Wine keeps its
# server's files (TMPDIR): commands run in it with in_wine <arch> <command...>.
in_wine() (
  windows_target "$1"
  shift
  export WINEPREFIX=$PWD/$win_dir/wine WINEARCH=$win_wine TMPDIR=$PWD/$win_dir/tmp
  "$@"
)
stop_wine() {
  for arch in "${arches[@]}"; do
    in_wine "$arch" bash -c '[ ! -d "$WINEPREFIX" ] || wineserver -k >/dev/null 2>&1 || true'
  done
  for fd in "${keep_alive[@]}"; do exec {fd}>&-; done
}
keep_alive=()
trap stop_wine EXIT
# The server runs from the start to the end (the build runs executables too,
# the fixture generators), started with its background programs before
# anything else, their output to /dev/null: a background program that a test
# started would hold ctest's output open, and ctest would wait for it and run
# the tests one at a time. Wine ends its background programs when no other
# program runs (between the build and the tests, say): a console that waits
# for input from a pipe, kept open until the end, keeps them.
start_wine() {
  in_wine "$1" bash -c 'wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX" "$TMPDIR" && mkdir -p "$TMPDIR"
    wineserver -p >/dev/null 2>&1 </dev/null
    wineboot --init >/dev/null 2>&1 </dev/null
    mkfifo "$TMPDIR/keep-alive"'
  windows_target "$1"
  local fd
  exec {fd}<>"$win_dir/tmp/keep-alive"
  keep_alive+=("$fd")
  in_wine "$1" bash -c 'wine cmd.exe /q /k <"$TMPDIR/keep-alive" >/dev/null 2>&1 &'
}

for arch in "${arches[@]}"; do
  windows_target "$arch"
  cross_fresh "$win_dir" cmake/toolchain-mingw.cmake "$arch"
  start_wine "$arch"
  echo "== windows build ($win_label)"
  openssl=${win_var}_OPENSSL gtest=${win_var}_GTEST
  extra=()
  # The 32-bit tool beside the 64-bit suite, when both are built.
  if [ "$arch" = x86_64 ] && [ "${arches[0]}" = i686 ]; then
    extra+=(-DQLCRYPT_WINDOWS32_TOOL="$PWD/build-windows/bin/qlcrypt.exe")
  fi
  in_wine "$arch" cross_configure "$win_dir" cmake/toolchain-mingw.cmake -DQLCRYPT_WINDOWS_ARCH="$arch" \
    -DQLCRYPT_WIN_DEPS="${!openssl};${!gtest}" -DOPENSSL_USE_STATIC_LIBS=ON "${extra[@]}"
  in_wine "$arch" cross_build "$win_dir"
done

# Wine takes the ANSI code page of its processes from the locale: 936 for zh_CN.
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
for arch in "${arches[@]}"; do
  windows_target "$arch"
  echo "== windows tests ($win_label, Wine)"
  in_wine "$arch" cross_test "$win_dir" "$@"
done
