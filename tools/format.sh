#!/usr/bin/env bash
# Lays out the C++ sources as .clang-format says, in place. With --check it
# changes nothing: it names each file whose layout differs, with the number of
# its lines that would change, and fails when there is any.
# Usage: tools/format.sh [--check] [file...]   (no files: every source of the project)
set -euo pipefail
cd "$(dirname "$0")/.."

check=no
files=()
for argument in "$@"; do
  case $argument in
    --check) check=yes ;;
    -*) echo "usage: format.sh [--check] [file...]" >&2; exit 2 ;;
    *) files+=("$argument") ;;
  esac
done

clang_format=$(command -v clang-format || command -v clang-format-14 || true)
if [ -z "$clang_format" ]; then
  echo "format.sh needs clang-format (Debian: apt-get install clang-format)" >&2
  exit 1
fi

if [ ${#files[@]} -eq 0 ]; then
  mapfile -t files < <(find src runner tests fuzz bench standins -name '*.cpp' -o -name '*.h' | sort
                       ls include/*.h)
fi

if [ "$check" = no ]; then
  # A few tables and comments settle only on a second pass.
  for _ in 1 2; do
    printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 "$clang_format" -i --style=file
  done
  exit
fi

# Each file's lines that the layout would replace, the files side by side.
report=$(printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -I{} sh -c '
  changed=$("$0" --style=file "$1" | diff "$1" - | grep -c "^<")
  [ "$changed" -eq 0 ] || echo "$1: $changed lines"' "$clang_format" {} | sort)
if [ -n "$report" ]; then
  echo "$report"
  lines=$(awk '{ sum += $2 } END { print sum }' <<<"$report")
  echo "format.sh: $lines lines in $(wc -l <<<"$report") files differ from .clang-format (tools/format.sh lays them out)" >&2
  exit 1
fi
