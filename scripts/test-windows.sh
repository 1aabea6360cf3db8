#!/usr/bin/env bash
# Builds the 32-bit Windows DLLs and the test executables with mingw-w64 into
# build-windows/, and runs the whole suite under Wine in a fresh Wine prefix
# whose ANSI code page is 936.
#   scripts/test-windows.sh [ctest arguments...]    e.g. scripts/test-windows.sh -L token
# It sets the Windows build up first (scripts/setup.sh --windows), unless its
# caller did and gives the folders of libcrypto and GoogleTest for Windows in
# QLCRYPT_WIN_OPENSSL and QLCRYPT_WIN_GTEST (scripts/test.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${QLCRYPT_WIN_OPENSSL:-}" ] || [ -z "${QLCRYPT_WIN_GTEST:-}" ]; then
  assignments=$(scripts/setup.sh --windows)
  eval "$assignments"
fi
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
dir=build-windows

# A folder configured for another compiler keeps it whatever the toolchain
# file says: start such a folder afresh.
toolchain=$PWD/cmake/toolchain-mingw-i686.cmake
if [ -f "$dir/CMakeCache.txt" ] && ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$toolchain" "$dir/CMakeCache.txt"; then
  rm -rf "$dir"
fi

# Mono and Gecko are not needed. The build's own messages stay in English.
export LC_ALL=C.UTF-8
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=$PWD/$dir/wine
# The build runs executables too (fixture generators), so the prefix comes first.
rm -rf "$WINEPREFIX"
mkdir -p "$dir"
wineboot --init >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

echo "== windows build"
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLCRYPT_BENCH=OFF \
  -DQLCRYPT_WIN_DEPS="$QLCRYPT_WIN_OPENSSL;$QLCRYPT_WIN_GTEST" -DOPENSSL_USE_STATIC_LIBS=ON >/dev/null
cmake --build "$dir" -j "$jobs"
echo "== windows tests (Wine)"
# Wine takes the ANSI code page of its processes from the locale: 936 for zh_CN.
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900 "$@"
