#!/usr/bin/env bash
# Sets up, then builds and runs the whole test suite: a plain build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build, each followed by the
# demo; the 32-bit Windows build under Wine (scripts/test-windows.sh); then
# builds the fuzzers and runs each for a bounded time (scripts/fuzz.sh;
# seconds per fuzzer from QLCRYPT_FUZZ_SECONDS, default 20, 0 leaves them out).
#   scripts/test.sh [ctest arguments...]    e.g. scripts/test.sh -L crypto
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --windows
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

for flavour in plain asan; do
  echo "== $flavour build"
  scripts/build.sh "$flavour"
  dir=build; [ "$flavour" = asan ] && dir=build-asan
  echo "== $flavour tests"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900 "$@"
  echo "== $flavour demo"
  scripts/demo.sh "$dir/tools/qlcrypt"
done

scripts/test-windows.sh "$@"

if [ "${QLCRYPT_FUZZ_SECONDS:-20}" != 0 ]; then
  echo "== fuzzers"
  scripts/fuzz.sh
fi
