#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
# apt-get update runs only when something has to be installed; apt waits while
# another apt or dpkg holds its lock (scripts/apt.sh).
#   scripts/setup.sh             # what the build without tests and the demo need
#                                # (scripts/run.sh): the compiler, CMake, OpenSSL, OpenCC,
#                                # CLI11 and p11-kit's header
#   scripts/setup.sh --tests     # also what the tests, the checks, the benchmarks, the
#                                # fuzzers and the packages need (GoogleTest, SoftHSM,
#                                # lintian, Doxygen, clang, the libraries the benchmarks
#                                # compare with, ...)
#   scripts/setup.sh --windows   # also (with --tests) the 32-bit Windows build: mingw-w64 and Wine
#                                # (adds the i386 architecture), then scripts/windows-setup.sh
#                                # (the zh_CN.UTF-8 locale, libcrypto and GoogleTest for
#                                # Windows); prints their folders as shell assignments
#                                # QLCRYPT_WIN_OPENSSL=... QLCRYPT_WIN_GTEST=...
#   scripts/setup.sh --windows64 # likewise the 64-bit Windows build (mingw-w64 x86_64, wine64):
#                                # QLCRYPT_WIN64_OPENSSL=... QLCRYPT_WIN64_GTEST=...
#   scripts/setup.sh --arm64     # also (with --tests) the Linux build for 64-bit ARM: the cross compiler,
#                                # qemu-user and Debian's arm64 libraries (adds the arm64
#                                # architecture), then scripts/arm64-setup.sh (unpacks the
#                                # arm64 packages that do not co-install); prints its folder
#                                # as QLCRYPT_ARM64_DEPS=...
#   scripts/setup.sh --windows --windows64 --arm64   # all three
# Everything else goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/apt.sh

tests=0
windows=0
windows64=0
arm64=0
for flag in "$@"; do
  case "$flag" in
    --tests) tests=1 ;;
    --windows) windows=1; tests=1 ;;
    --windows64) windows64=1; tests=1 ;;
    --arm64) arm64=1; tests=1 ;;
    *) echo "usage: $0 [--tests] [--windows] [--windows64] [--arm64]" >&2; exit 2 ;;
  esac
done

packages=(
  build-essential cmake pkg-config
  libssl-dev openssl
  opencc libopencc-data libopencc-dev
  libp11-kit-dev
  libcli11-dev
  ccache
)
if ((tests)); then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev libcrypto++-dev libinih-dev ncompress time
    p11-kit p11-kit-modules softhsm2
    doxygen
    clang libclang-rt-14-dev llvm
    python3 python3-clang-14 dpkg-dev file lintian
  )
fi
if ((windows)); then
  # GoogleTest's sources (/usr/src/googletest) and dpkg-dev for the openssl
  # source package, both built for Windows by scripts/windows-setup.sh.
  packages+=(g++-mingw-w64-i686 mingw-w64-i686-dev wine wine32:i386 dpkg-dev locales googletest)
fi
if ((windows64)); then
  packages+=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 dpkg-dev locales googletest)
fi
if ((arm64)); then
  # The arm64 libraries of the build and the tests that co-install with the
  # build machine's; SoftHSM's module and OpenCC for arm64 do not (they are
  # not multiarch): scripts/arm64-setup.sh unpacks them, and their libraries'
  # own arm64 dependencies are here.
  packages+=(g++-aarch64-linux-gnu qemu-user
             libssl-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 libp11-kit-dev:arm64 p11-kit-modules:arm64
             libsqlite3-0:arm64 libmarisa0:arm64)
fi

foreign=()
((windows)) && foreign+=(i386)
((arm64)) && foreign+=(arm64)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  for arch in "${foreign[@]}"; do
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      echo "setup: adding the $arch architecture" >&2
      "${sudo_cmd[@]}" dpkg --add-architecture "$arch"
    fi
  done
  apt_get update -q
  apt_get install -y -q --no-install-recommends "${missing[@]}"
fi

windows_arches=()
((windows)) && windows_arches+=(i686)
((windows64)) && windows_arches+=(x86_64)
if ((${#windows_arches[@]})); then
  scripts/windows-setup.sh "${windows_arches[@]}"
fi
if ((arm64)); then
  scripts/arm64-setup.sh
fi
