#!/usr/bin/env bash
# Configures and builds one flavour: plain (build/) or asan (build-asan/);
# every target, or the ones named.
#   scripts/build.sh [plain|asan] [target...]
# QLCRYPT_BENCH=OFF leaves the benchmarks out of the plain build,
# QLCRYPT_TESTS=OFF the tests out of either (what scripts/run.sh builds needs
# neither).
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-plain}
(($#)) && shift
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
case "$flavour" in
  plain) dir=build; flags=(-DQLCRYPT_SANITIZE=OFF -DQLCRYPT_BENCH="${QLCRYPT_BENCH:-ON}") ;;
  asan)  dir=build-asan; flags=(-DQLCRYPT_SANITIZE=ON -DQLCRYPT_BENCH=OFF) ;;
  *) echo "usage: $0 [plain|asan] [target...]" >&2; exit 2 ;;
esac
targets=()
(($#)) && targets=(--target "$@")

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLCRYPT_TESTS="${QLCRYPT_TESTS:-ON}" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" "${targets[@]}"
