#!/usr/bin/env bash
# Builds everything again with clang under AddressSanitizer and UndefinedBehaviorSanitizer, runs the
# unit tests there, then runs each fuzz target for a bounded time (KS_FUZZ_SECONDS, default 10) with its
# dictionary and seeds. scripts/fuzz-long.sh runs them longer and in parallel.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh
seconds=${KS_FUZZ_SECONDS:-10}
ks_build_san
ctest --test-dir build-san --output-on-failure --no-tests=error -j "${KS_JOBS:-$(nproc)}"
shopt -s nullglob
targets=(build-san/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz target was built (build-san/fuzz/fuzz_*)" >&2
  exit 1
fi
for target in "${targets[@]}"; do
  name=$(basename "$target")
  ks_fuzz_arguments "$name"
  echo "fuzzing $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    "${ks_fuzz_args[@]}" > "build-san/$name.log" 2>&1 || { tail -n 60 "build-san/$name.log"; exit 1; }
done
echo "${#targets[@]} fuzz targets ran clean"
