#!/usr/bin/env bash
# Prepares the Windows builds once their packages are installed (run by
# scripts/setup.sh --windows / --windows64, which installs them): generates
# the zh_CN.UTF-8 locale that Wine takes its ANSI code page (936) from, and
# builds for each architecture named the two libraries that Debian does not
# package for mingw (a static libcrypto, GoogleTest) into the user's cache
# folder, where later runs find them.
#   scripts/windows-setup.sh [i686] [x86_64]     (default i686)
# Prints the cache folders as shell assignments for scripts/test-windows.sh:
#   QLCRYPT_WIN_OPENSSL=...    QLCRYPT_WIN_GTEST=...      (i686, 32-bit)
#   QLCRYPT_WIN64_OPENSSL=...  QLCRYPT_WIN64_GTEST=...    (x86_64, 64-bit)
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/apt.sh  # sudo_cmd
source scripts/windows-target.sh

if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  echo "windows-setup: generating the zh_CN.UTF-8 locale" >&2
  "${sudo_cmd[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8 >&2
fi

(($#)) || set -- i686
for arch in "$@"; do
  windows_target "$arch"
  openssl=$(scripts/windows-openssl.sh "$arch")

  # GoogleTest from Debian's /usr/src copy, built by the cross compiler.
  cxx=${win_cross}g++-posix
  gtest_version=$(dpkg-query -W -f='${Version}' googletest)
  gtest=${XDG_CACHE_HOME:-$HOME/.cache}/qlcrypt/googletest-${gtest_version}-$("$cxx" -dumpmachine)-$("$cxx" -dumpversion)
  if [ ! -f "$gtest/.complete" ]; then
    echo "windows-setup: building GoogleTest $gtest_version for $win_label" >&2
    work=$(mktemp -d "${TMPDIR:-/tmp}/qlcrypt-gtest.XXXXXX")
    rm -rf "$gtest"
    cmake -S /usr/src/googletest -B "$work" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw.cmake" \
      -DQLCRYPT_WINDOWS_ARCH="$arch" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest" \
      -Dgtest_force_shared_crt=ON >&2
    cmake --build "$work" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >&2
    cmake --install "$work" >&2
    rm -rf "$work"
    echo "$gtest_version" >"$gtest/.complete"
  fi

  printf '%s_OPENSSL=%q\n' "$win_var" "$openssl"
  printf '%s_GTEST=%q\n' "$win_var" "$gtest"
done
