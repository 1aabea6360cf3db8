#!/usr/bin/env bash
# Configures and builds one flavour: plain (build/) or asan (build-asan/).
#   scripts/build.sh [plain|asan]
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-plain}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
case "$flavour" in
  plain) dir=build; flags=(-DQLCRYPT_SANITIZE=OFF -DQLCRYPT_BENCH=ON) ;;
  asan)  dir=build-asan; flags=(-DQLCRYPT_SANITIZE=ON -DQLCRYPT_BENCH=OFF) ;;
  *) echo "usage: $0 [plain|asan]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
