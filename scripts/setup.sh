#!/usr/bin/env bash
# Fresh machine: install the packages, build the product folder, and check a sample mail with it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ -x build/product/KSFastStart ]; then
  bash scripts/sample-check.sh
fi
