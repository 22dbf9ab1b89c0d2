#!/usr/bin/env bash
# Builds what is missing of the native release build and runs the coupling
# runner on the bundled example: its network (in a fresh copy), the stand-in
# engine and its schedule. Prints where the results, summary and plot are.
# Usage: run-example.sh [OUTPUT_FOLDER]   (default build/example-run)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/example-run}

# Root is needed only when something is missing.
tools/install-deps.sh --native --check >/dev/null || tools/install-deps.sh --native

# The build's own output only when it fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { [ -f build/native/build.ninja ] || cmake --preset native; } >"$log" 2>&1 ||
   ! cmake --build --preset native --target nxcouple -j "$(nproc)" >>"$log" 2>&1; then
  cat "$log" >&2
  echo "run-example.sh: the build failed" >&2
  exit 1
fi

build/native/bin/nxcouple --example --out "$out"
