#!/usr/bin/env bash
# Builds the plain flavour and runs the benchmarks (arguments go to Google Benchmark).
#   scripts/bench.sh --benchmark_filter=Base64
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
scripts/build.sh plain >/dev/null
build/bench/qlcrypt_bench "$@"
