#!/usr/bin/env bash
# Builds the library, the tool and the test executables for Linux on 64-bit
# ARM (aarch64) into build-arm64/, and runs the whole suite under qemu-user
# (qemu-aarch64), without benchmarks. The demo runs with the arm64 tool as
# the suite's case demo_leaves_no_trace (label cli); under emulation it takes
# most of a minute, so it does not run a second time on its own.
#   scripts/test-arm64.sh [ctest arguments...]    e.g. scripts/test-arm64.sh -L codec
# It sets the ARM build up first (scripts/setup.sh --arm64), unless its caller
# did and gives the folder of the unpacked arm64 packages in QLCRYPT_ARM64_DEPS
# (scripts/test.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${QLCRYPT_ARM64_DEPS:-}" ]; then
  assignments=$(scripts/setup.sh --arm64)
  eval "$assignments"
fi
source scripts/cross.sh
dir=build-arm64

echo "== arm64 build"
cross_fresh "$dir" cmake/toolchain-aarch64.cmake
# SoftHSM's arm64 module is the unpacked one, the tests' PKCS#11 token.
cross_configure "$dir" cmake/toolchain-aarch64.cmake -DQLCRYPT_ARM64_DEPS="$QLCRYPT_ARM64_DEPS" \
  -DSOFTHSM2_MODULE="$QLCRYPT_ARM64_DEPS/usr/lib/aarch64-linux-gnu/softhsm/libsofthsm2.so"
cross_build "$dir"
echo "== arm64 tests (qemu-aarch64)"
cross_test "$dir" "$@"
