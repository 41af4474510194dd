#!/usr/bin/env bash
# Builds everything again with clang under AddressSanitizer and UndefinedBehaviorSanitizer, runs the
# unit tests there, then runs each fuzz target for a bounded time (KS_FUZZ_SECONDS, default 10) with its
# dictionary and seeds. scripts/fuzz-long.sh runs them longer, with statistics.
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
names=()
for target in "${targets[@]}"; do names+=("$(basename "$target")"); done
echo "fuzzing ${#names[@]} targets for ${seconds}s each, ${KS_JOBS:-$(nproc)} at once"
ks_fuzz_all "$seconds" build-san/fuzz-logs -print_final_stats=0 -- "${names[@]}"
echo "${#names[@]} fuzz targets ran clean"
