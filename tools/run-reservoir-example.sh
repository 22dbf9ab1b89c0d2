#!/usr/bin/env bash
# Builds what is missing of the native release build, then runs the reservoir
# simulator flow on hosts/opm/SPE1NET.DATA coupled through the library to its
# gathering network (the stand-in engine), and prints where the table
# (coupling.csv), the plot (coupling.svg) and flow's log are.
# Usage: run-reservoir-example.sh [OUTPUT_FOLDER] [--relaxation FACTOR]
#        (default build/reservoir-run; the folder is made anew)
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/reservoir-run
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then out=$1; shift; fi

# Root is needed only when something is missing.
tools/install-deps.sh --native --check >/dev/null || tools/install-deps.sh --native

# The build's own output only when it fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { [ -f build/native/build.ninja ] || cmake --preset native; } >"$log" 2>&1 ||
   ! cmake --build --preset native --target nxlink oxr -j "$(nproc)" >>"$log" 2>&1; then
  cat "$log" >&2
  echo "run-reservoir-example.sh: the build failed" >&2
  exit 1
fi

python3 hosts/opm/run_coupling.py --engine build/native/bin/oxr --library build/native/bin/libnxlink.so.0 \
  --out "$out" "$@"
