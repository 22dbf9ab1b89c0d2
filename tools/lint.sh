#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy; tests/ has its own) over every C++ source that
# ships or tests, in parallel: what the native build compiles (the library, the
# runner, the stand-ins, the tests and the benchmarks) with its compile
# commands, the fuzz targets with the fuzz build's and the Windows platform
# source with the cross build's. The three builds are configured for it in
# folders of their own (nothing is built: every file the sources include is
# there once configured), so that it can start beside the builds of the test
# command. Fails on any finding.
# Usage: tools/lint.sh [-j N] [file...]   (files: with build/native's commands)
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

clang_tidy=$(command -v clang-tidy || command -v clang-tidy-14 || true)
if [ -z "$clang_tidy" ]; then
  echo "lint.sh needs clang-tidy (Debian: apt-get install clang-tidy)" >&2
  exit 1
fi

# A build configured in the folder given, quietly unless it fails.
configure() {
  local output
  output=$(cmake --preset "$1" -B "$2" 2>&1) || { echo "$output" >&2; return 1; }
}

# clang-tidy over the files of a compile database, in parallel, the largest
# sources first (they take longest; started last, one would run alone at the
# end). Shows the findings only, file by file: not the counts of warnings that
# the checks left out.
tidy() {
  python3 - "$clang_tidy" "$jobs" "$@" <<'PYTHON'
import concurrent.futures, json, os, re, subprocess, sys

clang_tidy, jobs, database = sys.argv[1], int(sys.argv[2]), sys.argv[3]
files = sys.argv[4:]
if not files:
    files = [entry["file"] for entry in json.load(open(os.path.join(database, "compile_commands.json")))]
files = sorted(set(os.path.abspath(f) for f in files), key=lambda f: -os.path.getsize(f))
noise = re.compile(r"^(\d+ warnings? (and \d+ errors? )?generated\.|Error while processing |Suppressed \d+ warnings"
                   r"|Use -header-filter|Use -system-headers)")

def run(path):
    done = subprocess.run([clang_tidy, "-p", database, "--quiet", path], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, errors="replace")
    lines = [line for line in re.sub(r"\x1b\[[0-9;]*m", "", done.stdout).splitlines() if not noise.match(line)]
    return done.returncode, lines

failed = False
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for status, lines in pool.map(run, files):
        failed = failed or status != 0
        if lines:
            print("\n".join(lines), flush=True)
print(len(files))
sys.exit(1 if failed else 0)
PYTHON
}

# The last line tidy prints is the count of the files it ran over.
status=0
if [ ${#files[@]} -gt 0 ]; then
  # Configured when missing, and again when the lists of sources have changed
  # (Ninja's own check, a no-op otherwise), so that the compile commands name
  # today's sources.
  if [ -f build/native/build.ninja ]; then
    cmake --build build/native --target build.ninja >/dev/null
  else
    configure native build/native
  fi
  output=$(tidy build/native "${files[@]}") || status=1
  sed '$d' <<<"$output"
  [ "$status" -eq 0 ] && echo "lint: no findings in $(tail -1 <<<"$output") sources"
  exit "$status"
fi

configure native build/lint-native &
native=$!
configure fuzz build/lint-fuzz &
fuzz=$!
configure win32 build/lint-win32-build
wait "$native"
wait "$fuzz"

# One database of what each source is checked with: the native build's
# commands for the folders it compiles, the fuzz build's for the fuzz targets,
# and the cross build's for the Windows platform source, made one clang reads:
# the target named, the cross compiler's C++ headers (not its own intrinsics,
# which clang has), and no flag clang lacks.
compiler=$(grep -o '"command": "[^ "]*[^"]*platform_win32\.cpp' build/lint-win32-build/compile_commands.json |
           head -1 | sed 's/"command": "//; s/ .*//')
headers=$("$compiler" -E -x c++ - -v </dev/null 2>&1 | sed -n '/search starts here/,/End of search list/p' |
          grep -E '^ .*(/c\+\+|/i686-w64-mingw32/include)' | sed 's/^ */-isystem /' | tr '\n' ' ')
mkdir -p build/lint
python3 - "$PWD" "$headers" <<'PYTHON'
import json, sys

root, headers = sys.argv[1], sys.argv[2]
def entries(build, folders):
    for entry in json.load(open("build/%s/compile_commands.json" % build)):
        if entry["file"].endswith(".cpp") and entry["file"].startswith(tuple("%s/%s/" % (root, f) for f in folders)):
            yield entry
database = list(entries("lint-native", ["src", "runner", "standins", "tests", "bench"]))
database += entries("lint-fuzz", ["fuzz"])
for entry in entries("lint-win32-build", ["src/platform"]):
    if entry["file"].endswith("/platform_win32.cpp"):
        compiler, rest = entry["command"].replace(" -fno-keep-inline-dllexport", "").split(" ", 1)
        entry["command"] = "%s --target=i686-w64-mingw32 -nostdinc++ %s%s" % (compiler, headers, rest)
        database.append(entry)
unique = {}
for entry in database:
    unique.setdefault(entry["file"], entry)
json.dump(list(unique.values()), open("build/lint/compile_commands.json", "w"), indent=1)
PYTHON

output=$(tidy build/lint) || status=1
sed '$d' <<<"$output"
[ "$status" -eq 0 ] && echo "lint: no findings in $(tail -1 <<<"$output") sources"
exit "$status"
