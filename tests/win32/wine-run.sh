#!/bin/sh
# wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS]: runs a cross-built program under
# Wine, in the build tree's own Wine prefix, as CTest's emulator.
# wine-run.sh PREFIX --prepare: only makes the prefix and starts its server.
#
# The prefix is made on first use (about 13 s), once however many tests start
# at the same time. Each run brings up the prefix's wineserver if none is
# running, persistent for a minute, so that the tests of one CTest
# run share it and it ends by itself soon after the last; wine-stop.sh ends
# it at once. Its output goes to a log in the prefix: it would otherwise dump
# its object table onto the terminal that started it.
set -eu
if [ $# -lt 2 ]; then
  echo "usage: wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS]" >&2
  exit 2
fi
prefix=$1
shift
for tool in wine wineserver wineboot; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "wine-run.sh: $tool is not installed: apt-get install --no-install-recommends wine wine64" >&2
    exit 127
  fi
done
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win64
# No .NET or HTML engine: their installers would ask, and nothing here uses them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# A wineserver that Wine starts on its own logs to the prefix, not to the
# test's standard error.
export WINESERVER="$(dirname "$0")/wineserver-quiet.sh"
mkdir -p "$(dirname "$prefix")"

# Under a lock, so that prefix and server come up once however many tests
# start at the same time.
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    rm -rf "$prefix"
    mkdir -p "$prefix"
    wineboot --init >>"$prefix.log" 2>&1 </dev/null 9>&-
    wineserver -w 9>&-
  fi
  # 0: a new server, detached from this terminal; 2: one runs already. The
  # first program of a new server starts Wine's own services, which keep
  # its standard output and error open for as long as the server runs, so
  # that first program is a quiet one of Wine's own.
  if setsid -w wineserver -p60 >>"$prefix.log" 2>&1 </dev/null 9>&-; then
    wine wineboot >>"$prefix.log" 2>&1 </dev/null 9>&- || true
  fi
) 9>"$prefix.lock"

[ "$1" = --prepare ] && exit 0
exec wine "$@"
