#!/usr/bin/env bash
# The short check for the edit-build-test loop: the plain build (build/,
# without the benchmarks) and its tests, a few minutes on two cores. The whole
# suite (also ASan + UBSan, Windows under Wine, the demo, the fuzzers) is
# scripts/test.sh.
#   scripts/check.sh [ctest arguments...]    e.g. scripts/check.sh -L codec
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --tests
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
QLCRYPT_BENCH=OFF scripts/build.sh plain
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 900 "$@"
