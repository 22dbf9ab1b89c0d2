#!/usr/bin/env bash
# Installs what is missing (Debian), builds the native and the Windows builds
# and runs both test suites. The Windows tests run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

# Root is needed only when something is missing.
tools/install-deps.sh --check || tools/install-deps.sh

jobs=$(nproc)

echo "== native build (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake --preset native-asan >/dev/null
cmake --build --preset native-asan -j "$jobs"
ctest --preset native-asan -j "$jobs"

echo "== Windows build (mingw-w64, tests under Wine)"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
export WINEDEBUG=-all
# The prefix is made once, before any test: parallel tests racing to create it fail.
wineboot --init >/dev/null 2>&1 || true
wineserver -w
ctest --preset win32 -j "$jobs"
