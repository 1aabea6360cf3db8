#!/usr/bin/env bash
# Configures and builds one flavour: plain (build/, the system's g++) or asan
# (build-asan/, clang with AddressSanitizer and UndefinedBehaviorSanitizer);
# every target, or the ones named.
#   scripts/build.sh [plain|asan] [target...]
# The asan build also holds the fuzzers (QLCRYPT_FUZZ: every object carries
# libFuzzer's coverage too), so that the sanitized tests and the fuzzers
# share their objects; scripts/fuzz.sh builds only those.
# QLCRYPT_BENCH=OFF leaves the benchmarks out of the plain build,
# QLCRYPT_TESTS=OFF the tests out of either (what scripts/run.sh builds needs
# neither). The compilers run through ccache when it is installed
# (scripts/ccache.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache.sh

flavour=${1:-plain}
(($#)) && shift
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
case "$flavour" in
  plain) dir=build; compiler=c++
         flags=(-DQLCRYPT_SANITIZE=OFF -DQLCRYPT_BENCH="${QLCRYPT_BENCH:-ON}") ;;
  asan)  dir=build-asan; compiler=clang++
         flags=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQLCRYPT_SANITIZE=ON -DQLCRYPT_FUZZ=ON
                -DQLCRYPT_BENCH=OFF) ;;
  *) echo "usage: $0 [plain|asan] [target...]" >&2; exit 2 ;;
esac
targets=()
(($#)) && targets=(--target "$@")

# A folder configured for another compiler (an asan build of g++) keeps it:
# start it afresh.
if [ -f "$dir/CMakeCache.txt" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=\(.*/\)\?$compiler\$" "$dir/CMakeCache.txt"; then
  rm -rf "$dir"
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLCRYPT_TESTS="${QLCRYPT_TESTS:-ON}" "${flags[@]}" "${ccache_launcher[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" "${targets[@]}"
