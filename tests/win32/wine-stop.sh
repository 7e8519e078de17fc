#!/bin/sh
# wine-stop.sh PREFIX: ends the wineserver of that prefix (and the Wine
# programs still attached to it), and no other; returns once it has gone.
# Under wine-run.sh's lock, so that no test starts on a server that is ending.
[ -d "$1" ] || exit 0
command -v wineserver >/dev/null 2>&1 || exit 0
export WINEPREFIX="$1" WINEDEBUG=-all
(
  flock 9
  wineserver -k >/dev/null 2>&1 9>&-
  wineserver -w >/dev/null 2>&1 9>&-
) 9>"$1.lock"
exit 0
