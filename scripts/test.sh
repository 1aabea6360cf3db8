#!/usr/bin/env bash
# Sets up, then builds and runs the whole test suite: a plain build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build, the demo among the
# tests of each (demo_leaves_no_trace, label cli, runs scripts/demo.sh with
# an empty home folder); the 32-bit and the 64-bit Windows builds under Wine
# (scripts/test-windows.sh); the Linux build for 64-bit ARM under qemu-user
# (scripts/test-arm64.sh); then runs each fuzzer for a bounded time
# (scripts/fuzz.sh; the ASan build, made with clang, holds them).
#   scripts/test.sh [ctest arguments...]    e.g. scripts/test.sh -L crypto
# ctest arguments apply to the tests of every build (plain, ASan, Windows, ARM).
# With arguments, the fuzzers run only when QLCRYPT_FUZZ_SECONDS is set.
#   QLCRYPT_WINDOWS=0        leaves the Windows builds out
#   QLCRYPT_WINDOWS64=0      leaves the 64-bit Windows build out
#   QLCRYPT_ARM64=0          leaves the ARM build out
#   QLCRYPT_FUZZ_SECONDS=N   seconds per fuzzer (default 20; 0 leaves them out)
set -euo pipefail
cd "$(dirname "$0")/.."

windows=${QLCRYPT_WINDOWS:-1}
windows64=${QLCRYPT_WINDOWS64:-1}
[ "$windows" != 0 ] || windows64=0
arm64=${QLCRYPT_ARM64:-1}
fuzz=1
if (($#)); then
  [ -n "${QLCRYPT_FUZZ_SECONDS:-}" ] || fuzz=0
fi
[ "${QLCRYPT_FUZZ_SECONDS:-20}" != 0 ] || fuzz=0

# The set-up runs once; test-windows.sh and test-arm64.sh take their folders
# from here.
setup=()
[ "$windows" != 0 ] && setup+=(--windows)
[ "$windows64" != 0 ] && setup+=(--windows64)
[ "$arm64" != 0 ] && setup+=(--arm64)
assignments=$(scripts/setup.sh --tests "${setup[@]}")
eval "$assignments"
export QLCRYPT_WIN_OPENSSL QLCRYPT_WIN_GTEST QLCRYPT_WIN64_OPENSSL QLCRYPT_WIN64_GTEST QLCRYPT_ARM64_DEPS
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

for flavour in plain asan; do
  echo "== $flavour build"
  scripts/build.sh "$flavour"
  dir=build; [ "$flavour" = asan ] && dir=build-asan
  echo "== $flavour tests"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900 "$@"
done

if [ "$windows" != 0 ]; then
  QLCRYPT_WINDOWS64=$windows64 scripts/test-windows.sh "$@"
fi

if [ "$arm64" != 0 ]; then
  scripts/test-arm64.sh "$@"
fi

if ((fuzz)); then
  echo "== fuzzers"
  scripts/fuzz.sh
fi
