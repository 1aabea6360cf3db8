#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
# apt-get update runs only when something has to be installed.
#   scripts/setup.sh             # the Linux builds
#   scripts/setup.sh --windows   # also the 32-bit Windows build: mingw-w64, Wine
#                                # (i386 multiarch), libcrypto and GoogleTest for it
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  libssl-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  libcrypto++-dev libinih-dev ncompress
  opencc libopencc-data libopencc-dev
  libp11-kit-dev p11-kit p11-kit-modules softhsm2
  libcli11-dev
  clang libclang-rt-14-dev llvm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" = --windows ]; then
  scripts/windows-setup.sh >/dev/null
fi
