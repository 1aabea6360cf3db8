#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
# apt-get update runs only when something has to be installed; apt waits while
# another apt or dpkg holds its lock (scripts/apt.sh).
#   scripts/setup.sh             # the Linux builds
#   scripts/setup.sh --windows   # also the 32-bit Windows build: mingw-w64 and Wine
#                                # (adds the i386 architecture), then scripts/windows-setup.sh
#                                # (the zh_CN.UTF-8 locale, libcrypto and GoogleTest for
#                                # Windows); prints their folders as shell assignments
#                                # QLCRYPT_WIN_OPENSSL=... QLCRYPT_WIN_GTEST=...
# Everything else goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/apt.sh

windows=0
case "${1:-}" in
  "") ;;
  --windows) windows=1 ;;
  *) echo "usage: $0 [--windows]" >&2; exit 2 ;;
esac

packages=(
  build-essential cmake pkg-config
  libssl-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  libcrypto++-dev libinih-dev ncompress
  opencc libopencc-data libopencc-dev
  libp11-kit-dev p11-kit p11-kit-modules softhsm2
  libcli11-dev
  doxygen
  clang libclang-rt-14-dev llvm
  python3 python3-clang-14 dpkg-dev file lintian doxygen
)
if ((windows)); then
  # GoogleTest's sources (/usr/src/googletest) and dpkg-dev for the openssl
  # source package, both built for Windows by scripts/windows-setup.sh.
  packages+=(g++-mingw-w64-i686 mingw-w64-i686-dev wine wine32:i386 dpkg-dev locales googletest)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  if ((windows)) && ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: adding the i386 architecture (for wine32)" >&2
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  apt_get update -q
  apt_get install -y -q --no-install-recommends "${missing[@]}"
fi

if ((windows)); then
  scripts/windows-setup.sh
fi
