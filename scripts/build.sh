#!/usr/bin/env bash
# Configures and builds into build/ (the product folder is build/product/); KS_JOBS caps the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DKS_WERROR=ON "$@"
cmake --build build -j "${KS_JOBS:-$(nproc)}"
