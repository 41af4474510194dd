#!/usr/bin/env bash
# Format and lint: every tracked C++ source must be as clang-format writes it, and the product sources
# (not tests, fuzz targets or benchmarks) must pass clang-tidy with the checks of .clang-tidy.
# Uses the compile commands of build/ (configured here when missing). Files may be named to check only those.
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

[ -f build/compile_commands.json ] || cmake -S . -B build -G Ninja -DKS_WERROR=ON > /dev/null
product=()
for f in "${sources[@]}"; do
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
