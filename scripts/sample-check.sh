#!/usr/bin/env bash
# Checks a sample mail as the host server would: a scratch copy of build/product, KSFastStart on an
# incoming mail file, then the exit code and the log lines of the check.
set -euo pipefail
cd "$(dirname "$0")/.."
product=${KS_PRODUCT:-build/product}
[ -x "$product/KSFastStart" ] || { echo "no $product/KSFastStart: build first (scripts/build.sh)" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ks-sample.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp -r "$product/." "$scratch/"
rm -rf "$scratch/Temp" "$scratch/VarnoKestrane.ini" "$scratch/VarnoKestrane.log"
mkdir -p "$scratch/mails"
cp tests/data/sample-in_00001.inp "$scratch/mails/in_00001.inp"
# Log every kind, so the check's own lines show.
printf '[Logging]\r\nLogMode=4\r\n' > "$scratch/VarnoKestrane.ini"
set +e
"$scratch/KSFastStart" "$scratch/mails/in_00001.inp"
code=$?
set -e
echo "KSFastStart exit code: $code"
echo "log:"
tr -d '\r' < "$scratch/VarnoKestrane.log" | sed 's/^/  /'
[ "$code" -eq 0 ] || [ "$code" -eq 1 ]
