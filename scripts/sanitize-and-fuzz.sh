#!/usr/bin/env bash
# Builds everything again with clang under AddressSanitizer and UndefinedBehaviorSanitizer, runs the
# unit tests there, then runs each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${KS_FUZZ_SECONDS:-10}
CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DKS_FUZZ=ON -DKS_WERROR=ON \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only"
cmake --build build-san -j "$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build-san --output-on-failure -j "$(nproc)"
shopt -s nullglob
for target in build-san/fuzz/fuzz_*; do
  name=$(basename "$target")
  corpus=build-san/fuzz-corpus/$name
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "fuzzing $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    "$corpus" "${seeds[@]}" > "build-san/$name.log" 2>&1 || { tail -n 60 "build-san/$name.log"; exit 1; }
done
echo "fuzz targets ran clean"
