#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy; tests/ has its own) over every C++ source that
# ships or tests, in parallel: what the native build compiles (the library, the
# runner, the stand-ins, the tests and the benchmarks) with its compile
# commands, the fuzz targets with the fuzz build's and the Windows platform
# source with the cross build's (each configured here when missing). Fails on
# any finding.
# Usage: tools/lint.sh [-j N] [file...]   (files: with the native build's commands)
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

# Only the findings are shown: not the commands, nor the counts of warnings
# that the checks left out.
findings() {
  grep -v -e '^clang-tidy[-0-9]* ' -e '^[0-9]* warnings\? \(and [0-9]* errors\? \)\?generated\.$' \
    -e '^Error while processing ' -e '^Suppressed [0-9]* warnings' -e '^Use -header-filter' \
    -e '^Use -system-headers' <<<"$(sed 's/\x1b\[[0-9;]*m//g' <<<"$1")" || true
}
status=0
tidy() {
  local database=$1 output
  shift
  output=$("$run_clang_tidy" -p "$database" -j "$jobs" -quiet "$@" 2>&1) || status=1
  findings "$output"
}

# The project's own sources in a build's compile commands, under the folders named.
sources_in() {
  local database=$1
  shift
  local folders
  folders=$(IFS='|'; echo "$*")
  grep -o '"file": "[^"]*\.cpp"' "$database/compile_commands.json" | sed 's/"file": "//; s/"$//' |
    grep -E "^$PWD/($folders)/" | sort -u
}

if [ ${#files[@]} -gt 0 ]; then
  tidy $build "${files[@]}"
  [ "$status" -eq 0 ] && echo "lint: no findings in ${#files[@]} sources"
  exit "$status"
fi

mapfile -t files < <(sources_in $build src runner standins tests bench)
tidy $build "${files[@]}"
count=${#files[@]}

# The fuzz targets, which clang's fuzz build alone compiles.
# Configured in folders of their own: the test command builds the others meanwhile.
cmake --preset fuzz -B build/lint-fuzz >/dev/null
mapfile -t fuzz_files < <(sources_in build/lint-fuzz fuzz)
tidy build/lint-fuzz "${fuzz_files[@]}"
count=$((count + ${#fuzz_files[@]}))

# The Windows platform source, with the cross build's command made one clang
# reads: the target named, the cross compiler's C++ headers (not its own
# intrinsics, which clang has), and no flag clang lacks.
cmake --preset win32 -B build/lint-win32-build >/dev/null
compiler=$(grep -o '"command": "[^ "]*[^"]*platform_win32\.cpp' build/lint-win32-build/compile_commands.json | head -1 |
           sed 's/"command": "//; s/ .*//')
headers=$("$compiler" -E -x c++ - -v </dev/null 2>&1 | sed -n '/search starts here/,/End of search list/p' |
          grep -E '^ .*(/c\+\+|/i686-w64-mingw32/include)' | sed 's/^ */-isystem /' | tr '\n' ' ')
mkdir -p build/lint-win32
python3 - "$headers" <<'PYTHON'
import json, sys
entries = []
for entry in json.load(open("build/lint-win32-build/compile_commands.json")):
    if entry["file"].endswith("/src/platform/platform_win32.cpp"):
        compiler, rest = entry["command"].replace(" -fno-keep-inline-dllexport", "").split(" ", 1)
        entry["command"] = "%s --target=i686-w64-mingw32 -nostdinc++ %s%s" % (compiler, sys.argv[1], rest)
        entries.append(entry)
json.dump(entries, open("build/lint-win32/compile_commands.json", "w"), indent=1)
PYTHON
tidy build/lint-win32 src/platform/platform_win32.cpp
count=$((count + 1))

[ "$status" -eq 0 ] && echo "lint: no findings in $count sources"
exit "$status"
