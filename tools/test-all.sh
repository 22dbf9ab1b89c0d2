#!/usr/bin/env bash
# Installs what is missing (Debian), builds the native builds (with the
# sanitizers, and the fuzz targets) and the Windows build and runs their
# tests, each test with a time limit. The Windows tests run under Wine in the
# project's own prefix.
set -euo pipefail
cd "$(dirname "$0")/.."

# Root is needed only when something is missing.
tools/install-deps.sh --check || tools/install-deps.sh

jobs=$(nproc)

echo "== native build (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake --preset native-asan >/dev/null
cmake --build --preset native-asan -j "$jobs"
ctest --preset native-asan -j "$jobs" --timeout 120

echo "== native build (ThreadSanitizer)"
cmake --preset native-tsan >/dev/null
cmake --build --preset native-tsan -j "$jobs"
ctest --preset native-tsan -j "$jobs" --timeout 120

echo "== fuzz targets (clang, libFuzzer): a fixed number of runs of each"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs" --timeout 120

echo "== Windows build (mingw-w64, tests under Wine)"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
# A prefix of the project's own, made once and reused; it must match the one
# the Windows tests are configured with (build/wine-prefix).
export WINEDEBUG=-all WINEPREFIX=$PWD/build/wine-prefix
tools/wine-prefix.sh
# A test killed at its time limit can leave a Windows process of its own behind.
trap 'wineserver -k 2>/dev/null || true' EXIT
ctest --preset win32 -j "$jobs" --timeout 120
