#!/usr/bin/env bash
# Checks that a built coupling library exports exactly the functions of the
# export list: the plain names natively, the plain and decorated names in the
# Windows DLL.
# Usage: check-exports.sh native|win32 EXPORT_LIST LIBRARY
set -euo pipefail
kind=$1 list=$2 library=$3
plain=$(awk '!/^[[:space:]]*(#|$)/ {print $1}' "$list")
decorated=$(awk '!/^[[:space:]]*(#|$)/ {print "_" $1 "@" $2}' "$list")
if [ -z "$plain" ]; then
  echo "no functions in $list"
  exit 1
fi
if [ "$kind" = win32 ]; then
  expected=$(printf '%s\n' $plain $decorated | sort)
  found=$(i686-w64-mingw32-objdump -p "$library" |
          sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^[[:space:]]+\[/ {print $NF}' | sort)
else
  expected=$(printf '%s\n' $plain | sort)
  found=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort)
fi
if [ "$found" != "$expected" ]; then
  echo "exports of $library differ from $list:"
  diff <(echo "$expected") <(echo "$found") || true
  exit 1
fi
echo "exports of $library: $(echo "$found" | wc -l) names, as in $list"
