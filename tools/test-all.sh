#!/usr/bin/env bash
# Installs what is missing (Debian), then builds the five builds side by side
# and runs their tests, each test with a time limit: the native release build
# (with the layout and format checks, and clang-tidy over the whole tree), the
# native builds with the sanitizers, the fuzz targets, and the Windows build,
# whose tests run under Wine in the project's own prefix. Each suite's tests
# start as soon as its build is done.
# Every suite's result is shown; the command fails when any suite fails. The
# whole output of each suite is kept in build/test-all/<suite>.log.
# Usage: tools/test-all.sh [-j N]   (N: the cores to use; all of them by default)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
case ${1:-} in
  -j) jobs=$2 ;;
  -j*) jobs=${1#-j} ;;
  "") ;;
  *) echo "usage: test-all.sh [-j N]" >&2; exit 2 ;;
esac

# Root is needed only when something is missing.
tools/install-deps.sh --check || tools/install-deps.sh

logs=build/test-all
mkdir -p "$logs"
rm -f "$logs"/*.log "$logs"/*.result "$logs"/*.status

# The builds share the cores by their size (the sanitizer builds compile the
# most); the tests mostly wait on processes and the clock. The builds run at a
# lower priority, so that the tests of the suites already built (real-time
# waits, the fuzz targets' fixed runs) are not starved by the others' compiles.
share() { local n=$((jobs * $1 / 100)); echo $((n > 1 ? n : 1)); }
test_jobs=$(( jobs > 8 ? 8 : jobs ))

export WINEDEBUG=-all WINEPREFIX=$PWD/build/wine-prefix

# One suite: configure, build, then its checks; its log and its one-line result.
suite() {
  local name=$1 build_jobs=$2
  shift 2
  local log=$logs/$name.log started=$SECONDS status=0 built
  {
    echo "== $name: configure and build (-j $build_jobs)"
    cmake --preset "$name" && nice -n 10 cmake --build --preset "$name" -j "$build_jobs"
  } >"$log" 2>&1 || status=$?
  built=$((SECONDS - started))
  if [ "$status" -eq 0 ]; then
    { echo "== $name: tests"; "$@"; } >>"$log" 2>&1 || status=$?
  fi
  local summary
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -1 || true)
  local timing="built in ${built} s, checked in $((SECONDS - started - built)) s"
  if [ "$status" -eq 0 ]; then
    echo "ok      $name ($timing) $summary" >"$logs/$name.result"
  else
    echo "FAILED  $name ($timing) ${summary:-see $log}" >"$logs/$name.result"
  fi
  cat "$logs/$name.result"
  return "$status"
}

native_checks() {
  local status=0
  ctest --preset native -j "$test_jobs" --timeout 120 || status=1
  if tools/format.sh --check >"$logs/format.log" 2>&1; then
    echo "format: every source laid out as .clang-format says"
  else
    echo "format: sources to lay out (tools/format.sh):"; cat "$logs/format.log"; status=1
  fi
  if tools/check-layout.py >"$logs/layout.log" 2>&1; then
    cat "$logs/layout.log"
  else
    echo "layout: includes that leave their floors (tools/check-layout.py):"; cat "$logs/layout.log"; status=1
  fi
  while [ ! -f "$logs/lint.status" ]; do sleep 1; done
  if [ "$(cat "$logs/lint.status")" = 0 ]; then
    echo "lint: no findings"; tail -1 "$logs/lint.log"
  else
    echo "lint: findings (clang-tidy):"; cat "$logs/lint.log"; status=1
  fi
  return "$status"
}

windows_checks() {
  # The prefix is made while the builds run; once it is there, this starts the
  # Wine server and the prefix's services detached, so that no test is held by them.
  while [ ! -f "$logs/wine-prefix.status" ]; do sleep 1; done
  if [ "$(cat "$logs/wine-prefix.status")" != 0 ]; then
    cat "$logs/wine-prefix.log"
    return 1
  fi
  tools/wine-prefix.sh && ctest --preset win32 -j "$test_jobs" --timeout 120
}

# A single-node Slurm for the ensemble's test, up beside the builds (as root;
# without root that test is skipped), stopped at the end by its PIDs.
slurm_dir=$PWD/build/test-all/slurm
if [ "$(id -u)" -eq 0 ] && tools/slurm.sh start "$slurm_dir" >"$logs/slurm.log" 2>&1; then
  export SLURM_CONF=$slurm_dir/slurm.conf
else
  echo "== no Slurm for the ensemble's test (see $logs/slurm.log)"
fi

# The first making of the prefix takes seconds: it is done beside the builds.
{
  status=0
  tools/wine-prefix.sh >"$logs/wine-prefix.log" 2>&1 || status=$?
  echo "$status" >"$logs/wine-prefix.status"
} &
pids=($!)
# clang-tidy needs the builds configured, not built: it starts now, on every
# core, below the builds' priority, so that it takes the cores that they and
# the tests leave (it costs some 13 CPU-minutes, a fifth of the command's).
# The native suite reports it.
{
  status=0
  nice -n 19 tools/lint.sh -j "$jobs" >"$logs/lint.log" 2>&1 || status=$?
  echo "lint: finished ${SECONDS} s into the command" >>"$logs/lint.log"
  echo "$status" >"$logs/lint.status"
} &
pids+=($!)
# Stopped, the command stops its suites; at the end, a test killed at its time
# limit can have left a Windows process of its own behind.
trap 'kill "${pids[@]}" 2>/dev/null; exit 130' INT TERM
trap 'wineserver -k 2>/dev/null || true; tools/slurm.sh stop "$slurm_dir" >/dev/null 2>&1 || true' EXIT

echo "== building and testing native, native-asan, native-tsan, fuzz and win32 side by side (logs in $logs/)"
suite native-asan "$(share 45)" ctest --preset native-asan -j "$test_jobs" --timeout 120 & pids+=($!)
suite native-tsan "$(share 25)" ctest --preset native-tsan -j "$test_jobs" --timeout 120 & pids+=($!)
suite win32 "$(share 25)" windows_checks & pids+=($!)
suite native "$(share 20)" native_checks & pids+=($!)
suite fuzz "$(share 15)" ctest --preset fuzz -j "$test_jobs" --timeout 120 & pids+=($!)

failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done

echo "== results"
cat "$logs"/*.result
if [ "$failed" -ne 0 ]; then
  for log in "$logs"/*.log; do
    name=$(basename "$log" .log)
    grep -q '^FAILED' "$logs/$name.result" 2>/dev/null || continue
    echo "== $name: the end of $log"
    tail -40 "$log"
  done
  echo "test-all: FAILED (${SECONDS} s)" >&2
  exit 1
fi
echo "test-all: every suite passed (${SECONDS} s)"
