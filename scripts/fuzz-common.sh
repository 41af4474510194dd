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
