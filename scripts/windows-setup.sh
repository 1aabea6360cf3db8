#!/usr/bin/env bash
# Prepares the 32-bit Windows build once its packages are installed (run by
# scripts/setup.sh --windows, which installs them): generates the zh_CN.UTF-8
# locale that Wine takes its ANSI code page (936) from, and builds the two
# libraries that Debian does not package for mingw (a static libcrypto,
# GoogleTest) into the user's cache folder, where later runs find them.
# Prints the cache folders as shell assignments for scripts/test-windows.sh:
#   QLCRYPT_WIN_OPENSSL=...  QLCRYPT_WIN_GTEST=...
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/apt.sh  # sudo_cmd

if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  echo "windows-setup: generating the zh_CN.UTF-8 locale" >&2
  "${sudo_cmd[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8 >&2
fi

openssl=$(scripts/windows-openssl.sh)

# GoogleTest from Debian's /usr/src copy, built by the cross compiler.
cxx=i686-w64-mingw32-g++-posix
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
gtest=${XDG_CACHE_HOME:-$HOME/.cache}/qlcrypt/googletest-${gtest_version}-$("$cxx" -dumpmachine)-$("$cxx" -dumpversion)
if [ ! -f "$gtest/.complete" ]; then
  echo "windows-setup: building GoogleTest $gtest_version for Windows" >&2
  work=$(mktemp -d "${TMPDIR:-/tmp}/qlcrypt-gtest.XXXXXX")
  rm -rf "$gtest"
  cmake -S /usr/src/googletest -B "$work" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest" -Dgtest_force_shared_crt=ON >&2
  cmake --build "$work" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >&2
  cmake --install "$work" >&2
  rm -rf "$work"
  echo "$gtest_version" >"$gtest/.complete"
fi

printf 'QLCRYPT_WIN_OPENSSL=%q\n' "$openssl"
printf 'QLCRYPT_WIN_GTEST=%q\n' "$gtest"
