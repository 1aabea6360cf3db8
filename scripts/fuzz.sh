#!/usr/bin/env bash
# Builds the fuzzers (in the asan build, build-asan/: clang with libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer; after
# scripts/build.sh asan nothing is left to build) and runs each for a bounded
# time, as many at once as there are processors (or CMAKE_BUILD_PARALLEL_LEVEL).
#   scripts/fuzz.sh [seconds per fuzzer] [fuzzer...]
# Seconds default to QLCRYPT_FUZZ_SECONDS, else 20; QLCRYPT_FUZZ_JOBS sets
# how many run at once. Each fuzzer keeps its corpus in
# build-asan/fuzz/corpus/<name>/ between runs; its log goes to
# build-asan/fuzz/logs/<name>.log and an input that fails to
# build-asan/fuzz/artifacts/. The names are in build-asan/fuzz/fuzzers.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${QLCRYPT_FUZZ_SECONDS:-20}
if (($#)); then
  seconds=$1
  shift
fi
jobs=${QLCRYPT_FUZZ_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
dir=build-asan
out=$dir/fuzz

scripts/build.sh asan qlcrypt_fuzzers

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

declare -A cap
names=()
while read -r name bytes; do
  [ -n "$name" ] || continue
  cap[$name]=$bytes
  names+=("$name")
done <"$out/fuzzers.txt"
if (($#)); then
  for n in "$@"; do
    [ -n "${cap[$n]:-}" ] || { echo "fuzz: no fuzzer named $n" >&2; exit 2; }
  done
  names=("$@")
fi

mkdir -p "$out/logs" "$out/artifacts"
run_one() {
  local name=$1
  mkdir -p "$out/corpus/$name"
  "$out/fuzz_$name" -max_total_time="$seconds" -max_len="${cap[$name]}" -timeout=30 \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$out/artifacts/$name-" \
    "$out/corpus/$name" "$out/seeds/$name" >"$out/logs/$name.log" 2>&1
}

echo "== fuzzing ${#names[@]} targets for ${seconds}s each, $jobs at once"
declare -A pid_name
for name in "${names[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_one "$name" &
  pid_name[$!]=$name
done
failed=()
for pid in "${!pid_name[@]}"; do
  wait "$pid" || failed+=("${pid_name[$pid]}")
done

# Executions and coverage from libFuzzer's final lines.
for name in "${names[@]}"; do
  log=$out/logs/$name.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
  cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  printf '%-18s execs %-10s %s\n' "$name" "${execs:-?}" "${cov:-?}"
done
if ((${#failed[@]})); then
  for name in "${failed[@]}"; do
    echo "== fuzzer $name failed (log $out/logs/$name.log):"
    tail -40 "$out/logs/$name.log"
  done
  exit 1
fi
