# Sourced by the fuzz scripts: the sanitizer build in build-san/, and what each target is run with.

# Configures and builds with clang under AddressSanitizer and UndefinedBehaviorSanitizer: everything, the
# fuzz targets included, or only the targets named. Then writes the project's generated seeds to
# build-san/fuzz-seeds/<target>/.
ks_build_san() {
  CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DKS_FUZZ=ON -DKS_WERROR=ON \
    -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only" \
    "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only"
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --build build-san -j "${KS_JOBS:-$(nproc)}" "${targets[@]}"
  rm -rf build-san/fuzz-seeds
  build-san/fuzz-tools/make_seeds build-san/fuzz-seeds
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The arguments of target name after its options: its dictionary, then its corpus folder (created) and
# its seed folders. Sets ks_fuzz_args.
ks_fuzz_arguments() {
  local name=$1 corpus=build-san/fuzz-corpus/$1
  mkdir -p "$corpus"
  ks_fuzz_args=()
  [ -f "fuzz/dict/$name.dict" ] && ks_fuzz_args+=("-dict=fuzz/dict/$name.dict")
  ks_fuzz_args+=("$corpus")
  [ -d "fuzz/corpus/$name" ] && ks_fuzz_args+=("fuzz/corpus/$name")
  [ -d "build-san/fuzz-seeds/$name" ] && ks_fuzz_args+=("build-san/fuzz-seeds/$name")
  return 0
}

# Runs the fuzz targets of build-san/fuzz/ named after the options for seconds each, side by side, as many at
# once as there are cores (KS_JOBS caps them), each with its arguments and the libFuzzer options given ("{}"
# in an option stands for the target's name), its output in <logdir>/<target>.log.
# Usage: ks_fuzz_all seconds logdir [option ...] -- target ...  Shows the end of the log of each target that
# failed (a finding), and returns 1 when any did.
ks_fuzz_all() {
  local seconds=$1 logdir=$2 jobs=${KS_JOBS:-$(nproc)} options=() name failed=0
  shift 2
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  mkdir -p "$logdir"
  local pids=() names=()
  for name in "$@"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    ks_fuzz_arguments "$name"
    "build-san/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "${options[@]//\{\}/$name}" \
      "${ks_fuzz_args[@]}" > "$logdir/$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
  done
  local i
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" && continue
    failed=1
    echo "${names[$i]}: FINDING, the end of $logdir/${names[$i]}.log:"
    tail -n 60 "$logdir/${names[$i]}.log"
  done
  return $failed
}
