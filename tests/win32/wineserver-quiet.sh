#!/bin/sh
# The wineserver as wine-run.sh's programs start it when none runs: its
# output (an object table at its end) goes to the prefix's log.
for server in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver /usr/bin/wineserver; do
  if [ -x "$server" ]; then
    exec "$server" "$@" >>"${WINEPREFIX:-$HOME/.wine}/wineserver.log" 2>&1 </dev/null
  fi
done
echo "wineserver-quiet.sh: no wineserver installed" >&2
exit 127
