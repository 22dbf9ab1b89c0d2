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

differing=0 lines=0
for file in "${files[@]}"; do
  # The lines of the file that the layout would replace.
  changed=$("$clang_format" --style=file "$file" | diff "$file" - | grep -c '^<' || true)
  if [ "$changed" -gt 0 ]; then
    echo "$file: $changed lines"
    differing=$((differing + 1))
    lines=$((lines + changed))
  fi
done
if [ "$differing" -gt 0 ]; then
  echo "format.sh: $lines lines in $differing files differ from .clang-format (tools/format.sh lays them out)" >&2
  exit 1
fi
