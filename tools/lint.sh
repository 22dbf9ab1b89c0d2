#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the library's sources, in parallel, with
# the compile commands of the native build (configured here when missing).
# Fails on any finding.
# Usage: tools/lint.sh [-j N] [file...]   (no files: every source of the library)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
files=()
while [ $# -gt 0 ]; do
  case $1 in
    -j) jobs=$2; shift ;;
    -j*) jobs=${1#-j} ;;
    -*) echo "usage: lint.sh [-j N] [file...]" >&2; exit 2 ;;
    *) files+=("$1") ;;
  esac
  shift
done

run_clang_tidy=$(command -v run-clang-tidy || command -v run-clang-tidy-14 || true)
if [ -z "$run_clang_tidy" ]; then
  echo "lint.sh needs clang-tidy (Debian: apt-get install clang-tidy)" >&2
  exit 1
fi

build=build/native
# Configured when missing, and again when the lists of sources have changed
# (Ninja's own check, a no-op otherwise), so that the compile commands name
# today's sources.
if [ -f $build/build.ninja ]; then
  cmake --build $build --target build.ninja >/dev/null
else
  cmake --preset native >/dev/null
fi

if [ ${#files[@]} -eq 0 ]; then
  # The library's sources as the build compiles them (the Windows platform
  # source is not in a native build).
  mapfile -t files < <(grep -o '"file": "[^"]*/src/[^"]*\.cpp"' $build/compile_commands.json |
                       sed 's/"file": "//; s/"$//' | sort -u)
fi

# Only the findings are shown: not the commands, nor the counts of warnings
# that the checks left out.
status=0
output=$("$run_clang_tidy" -p $build -j "$jobs" -quiet "${files[@]}" 2>&1) || status=$?
grep -v -e '^clang-tidy[-0-9]* ' -e '^[0-9]* warnings\? \(and [0-9]* errors\? \)\?generated\.$' \
  -e '^Error while processing ' -e '^Suppressed [0-9]* warnings' -e '^Use -header-filter' \
  -e '^Use -system-headers' <<<"$(sed 's/\x1b\[[0-9;]*m//g' <<<"$output")" || true
[ "$status" -eq 0 ] && echo "lint: no findings in ${#files[@]} sources"
exit "$status"
