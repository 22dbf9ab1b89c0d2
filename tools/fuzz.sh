#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz, clang) and runs them all at once, each
# for some minutes (or a number of runs), from its seeds and the corpus that
# earlier runs gathered in build/fuzz/corpus/<target>. Findings land in
# build/fuzz/findings/<target>/, logs in build/fuzz/runs/<target>/.
# Usage: fuzz.sh [--minutes M] [--runs N] [--workers W] [target ...]
#   --minutes M  each target for M minutes (default 5)
#   --runs N     each worker for N runs instead
#   --workers W  W processes per target (default 1); keep targets x W to the
#                cores you may use
#   targets      scanner solution_reader profile_reader number_text tokens
#                model_rewrite free_format recording_reader (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

minutes=5 runs="" workers=1 targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] ||
  targets=(scanner solution_reader profile_reader number_text tokens model_rewrite free_format recording_reader)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

limit=(-max_total_time=$((minutes * 60)))
[ -z "$runs" ] || limit=(-runs="$runs")

pids=()
for target in "${targets[@]}"; do
  program=$root/build/fuzz/bin/fuzz_$target
  [ -x "$program" ] || { echo "no fuzz target $target" >&2; exit 1; }
  corpus=$root/build/fuzz/corpus/$target
  findings=$root/build/fuzz/findings/$target
  runs_dir=$root/build/fuzz/runs/$target
  mkdir -p "$corpus" "$findings" "$runs_dir"
  rm -f "$runs_dir"/*.log
  options=("${limit[@]}" -dict="$root/fuzz/dictionaries/$target.dict" -artifact_prefix="$findings/"
           -print_final_stats=1 "$corpus" "$root/fuzz/corpus/$target")
  if [ "$workers" -gt 1 ]; then
    (cd "$runs_dir" && "$program" -jobs="$workers" -workers="$workers" "${options[@]}" >/dev/null 2>&1) &
  else
    (cd "$runs_dir" && "$program" "${options[@]}" >fuzz-0.log 2>&1) &
  fi
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

# Per target: runs, executions a second (summed over workers) and findings.
printf '%-16s %12s %10s %s\n' target runs exec/s findings
for target in "${targets[@]}"; do
  runs_dir=$root/build/fuzz/runs/$target
  sum() { cat "$runs_dir"/fuzz-*.log | sed -n "s/^stat::$1: *//p" | awk '{s += $1} END {print s + 0}'; }
  total=$(sum number_of_executed_units)
  speed=$(sum average_exec_per_sec)
  found=$(find "$root/build/fuzz/findings/$target" -type f | wc -l)
  printf '%-16s %12s %10s %s\n' "$target" "$total" "$speed" "$found"
done
exit $status
