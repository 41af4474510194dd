#!/usr/bin/env bash
# Format and lint: every tracked C++ source must be as clang-format writes it; the house rules hold
# (scripts/house-rules.sh: no include climbs a folder, no system call outside rtl/ in product code, read in
# the sources and then in the objects of build/, which are brought up to date first); the product sources
# (not tests, fuzz targets or benchmarks) pass clang-tidy with the checks of .clang-tidy; and each engine
# layer links against the layers below it alone (the KSLayerCheck target of build/).
# Uses the compile commands of build/ (configured here when missing). Files may be named to check only those.
# On a named branch other than main, clang-tidy looks only at the product sources that differ from main (and
# the sources of headers that differ); main, a detached HEAD (a CI checkout), CI=... or KS_LINT_ALL=1 check
# them all.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
[ $# -gt 0 ] && sources=("$@")
unformatted=()
for f in "${sources[@]}"; do
  [ -f "$f" ] || continue
  clang-format --dry-run -Werror "$f" > /dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "not formatted (run: clang-format -i <file>):"
  printf '  %s\n' "${unformatted[@]}"
  status=1
fi

if ! bash scripts/house-rules.sh "${sources[@]}"; then
  echo "house rules broken above (scripts/house-rules.sh)"
  status=1
fi

[ -f build/compile_commands.json ] || cmake -S . -B build -G Ninja -DKS_WERROR=ON > /dev/null
if [ $# -eq 0 ] && ! cmake --build build --target KSLayerCheck > build/lint-layers.log 2>&1; then
  grep -E "undefined reference|error:" build/lint-layers.log | sort -u | head -n 40
  echo "a layer uses a layer above it (full output: build/lint-layers.log)"
  status=1
fi

mapfile -t objects < <(bash scripts/house-rules.sh --build build --objects "${sources[@]}")
if [ ${#objects[@]} -gt 0 ] &&
  ! cmake --build build -j "${KS_JOBS:-$(nproc)}" --target "${objects[@]}" > build/lint-objects.log 2>&1; then
  grep -E "error:" build/lint-objects.log | sort -u | head -n 40
  echo "the product's objects do not build (full output: build/lint-objects.log)"
  status=1
elif ! bash scripts/house-rules.sh --build build --rule symbols "${sources[@]}"; then
  echo "house rules broken above (scripts/house-rules.sh, in the objects of build/)"
  status=1
fi

tidy_sources=("${sources[@]}")
branch=$(git rev-parse --abbrev-ref HEAD 2>/dev/null || echo HEAD)
if [ $# -eq 0 ] && [ "${KS_LINT_ALL:-0}" != 1 ] && [ -z "${CI:-}" ] && [ "$branch" != main ] && [ "$branch" != HEAD ] &&
  git rev-parse -q --verify main > /dev/null; then
  base=$(git merge-base HEAD main)
  mapfile -t changed < <({ git diff --name-only "$base" -- '*.cpp' '*.h'; git ls-files --others --exclude-standard -- '*.cpp' '*.h'; } | sort -u)
  tidy_sources=()
  for f in "${changed[@]}"; do
    case "$f" in
      *.h) [ -f "${f%.h}.cpp" ] && tidy_sources+=("${f%.h}.cpp") ;;
      *) tidy_sources+=("$f") ;;
    esac
  done
  mapfile -t tidy_sources < <(printf '%s\n' "${tidy_sources[@]}" | sort -u)
fi
product=()
for f in "${tidy_sources[@]}"; do
  case "$f" in
    */tests/*|tests/*|fuzz/*|bench/*) ;;
    rtl/*.cpp|engine/*.cpp|quickstart/*.cpp|installer/*.cpp|config/*.cpp|gui/*.cpp|plugins/*.cpp)
      [ -f "$f" ] && product+=("$f") ;;
  esac
done
if [ ${#product[@]} -gt 0 ]; then
  if ! printf '%s\n' "${product[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet > build/lint-tidy.log 2>&1; then
    grep -E "(warning|error):" build/lint-tidy.log | sort -u
    echo "clang-tidy findings above (full output: build/lint-tidy.log)"
    status=1
  fi
fi
[ $status -eq 0 ] && echo "lint clean: ${#sources[@]} files formatted, ${#product[@]} product sources tidy"
exit $status
