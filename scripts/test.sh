#!/usr/bin/env bash
# Builds everything and runs every test; finding no test is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build --output-on-failure --no-tests=error -j "${KS_JOBS:-$(nproc)}"
