#!/usr/bin/env bash
# Installs what is missing (Debian), builds the native and the Windows builds
# and runs both test suites. The Windows tests run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
need() { dpkg -s "$1" >/dev/null 2>&1 || missing+=("$1"); }
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  missing+=(wine32:i386)
fi
for package in cmake ninja-build g++ googletest libgtest-dev libbenchmark-dev \
               g++-mingw-w64-i686 wine wine32:i386; do
  need "$package"
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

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
