#!/usr/bin/env bash
# Runs the differential mutation run (tests/tools/mutate_check.py) for the given seconds (default 1800)
# against the product of build/ (scripts/build.sh makes it, with the GMime reader): seed mails that carry
# a banned name or a script, mutated where mail readers part ways, each read by Python's email and GMime
# (and mailparser and postal-mime where KS_NODE_MODULES names a node_modules folder holding them) and
# checked through KSFastStart. Findings, minimised, go to build/mutate/findings/ (with manifest.tsv);
# KS_MUTATE_NOTES names a Markdown file the findings are also written to. KS_JOBS caps the mails checked
# at once (default: the cores less two), KS_MUTATE_SEED fixes the seed (default 1), KS_MUTATE_MAILS caps
# the mails tried (the run then ends at the cap or the time, whichever comes first). Fails on a finding.
# Usage: scripts/mutate-long.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-1800}
jobs=${KS_JOBS:-$(($(nproc) > 2 ? $(nproc) - 2 : 1))}
for needed in build/product/KSFastStart build/bin/mail_parts_gmime; do
  [ -x "$needed" ] || { echo "$needed is missing: run scripts/build.sh first" >&2; exit 2; }
done
arguments=(run --product build/product --gmime build/bin/mail_parts_gmime --work build/mutate
           --seconds "$seconds" --seed "${KS_MUTATE_SEED:-1}" --jobs "$jobs")
[ -n "${KS_MUTATE_MAILS:-}" ] && arguments+=(--mails "$KS_MUTATE_MAILS")
[ -n "${KS_NODE_MODULES:-}" ] && arguments+=(--node-modules "$KS_NODE_MODULES")
[ -n "${KS_MUTATE_NOTES:-}" ] && arguments+=(--notes "$KS_MUTATE_NOTES")
rm -rf build/mutate
exec python3 tests/tools/mutate_check.py "${arguments[@]}"
