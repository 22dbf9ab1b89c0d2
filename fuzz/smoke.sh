#!/usr/bin/env bash
# One fuzz target for a fixed number of runs from its seed corpus, with a fixed
# seed, so that a smoke run is the same every time. New inputs go to a fresh
# folder of the build, never into the seeds.
# Usage: smoke.sh <target> <seed folder> <dictionary> <work folder> <runs>
set -euo pipefail
target=$1 seeds=$2 dictionary=$3 work=$4 runs=$5
rm -rf "$work"
mkdir -p "$work/corpus"
cd "$work"
exec "$target" -runs="$runs" -seed=1 -dict="$dictionary" -print_final_stats=1 "$work/corpus" "$seeds"
