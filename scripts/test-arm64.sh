#!/usr/bin/env bash
# Builds the library, the tool and the test executables for Linux on 64-bit
# ARM (aarch64) into build-arm64/, and runs the whole suite and the demo under
# qemu-user (qemu-aarch64), without benchmarks.
#   scripts/test-arm64.sh [ctest arguments...]    e.g. scripts/test-arm64.sh -L codec
# It sets the ARM build up first (scripts/setup.sh --arm64), unless its caller
# did and gives the folder of the unpacked arm64 packages in QLCRYPT_ARM64_DEPS
# (scripts/test.sh does). QLCRYPT_ARM64_DEMO=0 leaves the demo out (test.sh
# decides it as for the other builds).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${QLCRYPT_ARM64_DEPS:-}" ]; then
  assignments=$(scripts/setup.sh --arm64)
  eval "$assignments"
fi
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
dir=build-arm64

# A folder configured for another compiler keeps it whatever the toolchain
# file says: start such a folder afresh.
toolchain=$PWD/cmake/toolchain-aarch64.cmake
if [ -f "$dir/CMakeCache.txt" ] && ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$toolchain" "$dir/CMakeCache.txt"; then
  rm -rf "$dir"
fi

echo "== arm64 build"
# SoftHSM's arm64 module is the unpacked one, the tests' PKCS#11 token.
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLCRYPT_BENCH=OFF \
  -DQLCRYPT_ARM64_DEPS="$QLCRYPT_ARM64_DEPS" \
  -DSOFTHSM2_MODULE="$QLCRYPT_ARM64_DEPS/usr/lib/aarch64-linux-gnu/softhsm/libsofthsm2.so" >/dev/null
cmake --build "$dir" -j "$jobs"
echo "== arm64 tests (qemu-aarch64)"
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900 "$@"
if [ "${QLCRYPT_ARM64_DEMO:-1}" != 0 ]; then
  echo "== arm64 demo (qemu-aarch64)"
  QLCRYPT_EMULATOR=$(sed -n 's/^QLCRYPT_QEMU_AARCH64:[A-Z]*=//p' "$dir/CMakeCache.txt") \
    scripts/demo.sh "$dir/tools/qlcrypt"
fi
