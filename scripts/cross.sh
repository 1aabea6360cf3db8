# shellcheck shell=bash
# What the cross builds share (sourced by scripts/test-windows.sh and
# scripts/test-arm64.sh): a build folder for one toolchain file, configured
# for RelWithDebInfo without benchmarks, built, and its suite run by ctest
# under the toolchain's emulator.
#   cross_fresh <dir> <toolchain file> [target]       first
#   cross_configure <dir> <toolchain file> [cmake arguments...]
#   cross_build <dir>
#   cross_test <dir> [ctest arguments...]
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
source scripts/ccache.sh  # ccache_launcher

# A folder configured for another compiler keeps it whatever the toolchain
# file says: a folder made for another toolchain file or target (what else
# chooses the compiler, such as the architecture) starts afresh.
cross_fresh() {
  local dir=$1 stamp="$PWD/$2 ${3:-}"
  if [ -f "$dir/CMakeCache.txt" ] && [ "$(cat "$dir/.cross-target" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$dir"
  fi
  mkdir -p "$dir"
  printf '%s\n' "$stamp" >"$dir/.cross-target"
}

# The configure's progress goes to a file; its warnings and errors show, and
# when it fails the whole of it.
cross_configure() {
  local dir=$1 toolchain=$PWD/$2
  shift 2
  if ! cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQLCRYPT_BENCH=OFF "${ccache_launcher[@]}" "$@" >"$dir/configure.log"; then
    cat "$dir/configure.log" >&2
    return 1
  fi
}

cross_build() {
  cmake --build "$1" -j "$jobs"
}

cross_test() {
  local dir=$1
  shift
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900 "$@"
}
