#!/usr/bin/env bash
# Checks that a built coupling library exports exactly its thirteen functions:
# the plain names natively, the plain and decorated names in the Windows DLL.
# Usage: check-exports.sh native|win32 LIBRARY
set -euo pipefail
kind=$1 library=$2
plain="NXCALC NXCOMP NXEND NXFIRSTINI NXGET NXINI NXNETID NXSET NXSETENGINEPATH NXSETNETMODEL NXSETPROPS NXTAPID NXTAPNAME"
decorated="_NXCALC@4 _NXCOMP@16 _NXEND@4 _NXFIRSTINI@0 _NXGET@104 _NXINI@20 _NXNETID@16 _NXSET@80 _NXSETENGINEPATH@12 _NXSETNETMODEL@12 _NXSETPROPS@16 _NXTAPID@24 _NXTAPNAME@24"
if [ "$kind" = win32 ]; then
  expected=$(printf '%s\n' $plain $decorated | sort)
  found=$(i686-w64-mingw32-objdump -p "$library" |
          sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^[[:space:]]+\[/ {print $NF}' | sort)
else
  expected=$(printf '%s\n' $plain | sort)
  found=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort)
fi
if [ "$found" != "$expected" ]; then
  echo "exports of $library differ from the thirteen functions:"
  diff <(echo "$expected") <(echo "$found") || true
  exit 1
fi
echo "exports of $library: $(echo "$found" | wc -l) names, as expected"
