#!/usr/bin/env bash
# Pictures of the windows for people to look at (no test compares them): each program's screenshot tool runs
# under Xvfb and writes its PNG files into build/screenshots/. Build first (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/screenshots
mkdir -p "$out"
[ -x build/bin/InstallScreenshots ] && [ -x build/product/Install ] || { echo "build first (scripts/build.sh)" >&2; exit 1; }
[ -x build/bin/ConfigScreenshots ] && [ -x build/product/VarnoKestraneConfig ] || { echo "build first (scripts/build.sh)" >&2; exit 1; }
# The installer in German and in English, into install/<language>/.
rm -f "$out"/install-*.png
for language in de en; do
  rm -rf "$out/install/$language"
  env -u LANG -u LC_ALL -u LC_MESSAGES -u LANGUAGE $([ "$language" = en ] && echo LANG=en_GB) \
    xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/InstallScreenshots build/product/Install "$out/install/$language"
done

# The configuration program's real start in a scratch copy of the product folder, in German and in English:
# the splash, each tab of the main window, the test plug-in's option page, the program list being edited, the
# about box and the dialogs, into config/<language>/.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for language in de en; do
  rm -rf "$scratch/product" "$out/config/$language"
  cp -r build/product "$scratch/product"
  # The test plug-in's page with every control kind, and lines in the program lists.
  printf '[Plugins]\r\nPlugins\\optionpage.so\r\n' > "$scratch/product/VarnoKestrane.ini"
  printf '[Before All]\r\n"/opt/scan tools/prescan" "$FILE$"\r\n/usr/bin/logger $NOWAIT$\r\n' > "$scratch/product/VarnoKestrane.app"
  env -u LANG -u LC_ALL -u LC_MESSAGES LANGUAGE="$([ "$language" = en ] && echo en || echo '')" \
    XDG_RUNTIME_DIR="$scratch" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1024x768x24" build/bin/ConfigScreenshots "$scratch/product" "$out/config/$language"
done
echo "screenshots written: $(find "$out" -name '*.png' | wc -l)"
