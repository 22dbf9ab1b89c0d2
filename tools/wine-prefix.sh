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

# The Wine server and the prefix's own services (services.exe and the like)
# outlive the program that starts them and keep its output open: a test that
# started them would seem to last until they end. Started here, detached and
# with no output, they serve every test; the server stays a minute after the
# last program has ended.
setsid -f wineserver -p60 </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
