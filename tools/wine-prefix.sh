#!/usr/bin/env bash
# Makes the Wine prefix named by WINEPREFIX once, so that parallel tests do not
# race to create it, and waits until Wine has settled. A made prefix is reused
# as it is (waiting on the wineserver then would wait on a persistent one).
set -euo pipefail
: "${WINEPREFIX:?names the Wine prefix of the tests}"
export WINEDEBUG=${WINEDEBUG:--all}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  made_here=no
  [ -e "$WINEPREFIX" ] || made_here=yes
  log=$(mktemp)
  echo "making the Wine prefix $WINEPREFIX"
  if ! wineboot --init >"$log" 2>&1 || ! wineserver -w || [ ! -f "$WINEPREFIX/system.reg" ]; then
    cat "$log" >&2
    rm -f "$log"
    # A half-made prefix would pass for a made one next time.
    [ "$made_here" = no ] || rm -rf -- "$WINEPREFIX"
    echo "Wine could not make the prefix $WINEPREFIX" >&2
    exit 1
  fi
  rm -f "$log"
fi
