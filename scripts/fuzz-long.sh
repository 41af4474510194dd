#!/usr/bin/env bash
# Runs fuzz targets for a long time: each for the given seconds (default 600), as many at once as the
# machine has cores (KS_JOBS caps them), with its dictionary, its seeds and the corpus it grew before in
# build-san/fuzz-corpus/. Prints executions, speed and coverage per target; a finding is kept in
# build-san/fuzz-artifacts/ and makes the script fail. Usage: scripts/fuzz-long.sh [seconds] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh
seconds=${1:-600}
[ $# -gt 0 ] && shift
jobs=${KS_JOBS:-$(nproc)}
buildlog=$(mktemp)
ks_build_san fuzz-targets > "$buildlog" 2>&1 || { tail -n 40 "$buildlog"; rm -f "$buildlog"; exit 1; }
rm -f "$buildlog"
targets=("$@")
[ ${#targets[@]} -eq 0 ] && mapfile -t targets < <(cd build-san/fuzz && ls fuzz_*)
mkdir -p build-san/fuzz-artifacts build-san/fuzz-long

echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at once"
for name in "${targets[@]}"; do
  [ -x "build-san/fuzz/$name" ] || { echo "no fuzz target $name"; exit 2; }
done
failed=0
ks_fuzz_all "$seconds" build-san/fuzz-long -print_final_stats=1 -artifact_prefix="build-san/fuzz-artifacts/{}-" \
  -- "${targets[@]}" || failed=1

printf '%-20s %14s %10s %8s %8s %8s\n' target executions exec/s cov ft corpus
for name in "${targets[@]}"; do
  log=build-san/fuzz-long/$name.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  status=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$status")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$status")
  corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<< "$status")
  printf '%-20s %14s %10s %8s %8s %8s\n' "$name" "${execs:--}" "${speed:--}" "${cov:--}" "${ft:--}" "${corpus:--}"
done
exit $failed
