#!/bin/sh
# wine-stop.sh PREFIX: ends the wineserver of that prefix (and the Wine
# programs still attached to it), and no other.
[ -d "$1" ] || exit 0
command -v wineserver >/dev/null 2>&1 || exit 0
WINEPREFIX="$1" WINEDEBUG=-all wineserver -k >/dev/null 2>&1 || true
exit 0
