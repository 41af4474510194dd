#!/usr/bin/env bash
# Pictures of the windows for people to look at (no test compares them): each program's screenshot tool runs
# under Xvfb and writes its PNG files into build/screenshots/. Build first (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/screenshots
mkdir -p "$out"
[ -x build/bin/InstallScreenshots ] && [ -x build/product/Install ] || { echo "build first (scripts/build.sh)" >&2; exit 1; }
xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/InstallScreenshots build/product/Install "$out"
