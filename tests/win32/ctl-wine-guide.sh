#!/bin/bash
# ctl-wine-guide.sh: runs the lines of docs/windows.md that try
# tessaloom-ctl.exe under Wine against the simulator, as printed, from a tree
# laid out as make windows and make run leave it, with a HOME of its own
# whose Wine prefix is the tests' prepared one.
#
# Environment: CTL_EXE (the .exe), WINE_PREFIX (the tests' prefix), BOX (the
# Linux build's tessaloom-box), DOC (docs/windows.md).
set -u
for name in CTL_EXE WINE_PREFIX BOX DOC; do
  [ -n "${!name:-}" ] || { echo "ctl-wine-guide.sh: $name is not set" >&2; exit 2; }
done
command -v wine >/dev/null || { echo "SKIPPED: wine is missing"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-wine-guide.XXXXXX")
group=
cleanup() {
  [ -n "$group" ] && kill -- -"$group" 2>/dev/null
  rm -f "$WINE_PREFIX/dosdevices/com7"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM INT HUP
fail() {
  echo "FAILED: $*"
  exit 1
}

# The fenced block that starts with the prefix's export.
awk '/^```sh$/ { block = ""; open = 1; next }
     /^```$/ { if (open && block ~ /^export WINEPREFIX=\$HOME\/\.wine-tessaloom/) { printf "%s", block; exit }
               open = 0; next }
     open { block = block $0 "\n" }' "$DOC" >"$work/guide.sh"
[ -s "$work/guide.sh" ] || fail "docs/windows.md has no block starting with export WINEPREFIX=\$HOME/.wine-tessaloom"
grep -q 'dosdevices/com7' "$work/guide.sh" || fail "the guide links no COM port: $(cat "$work/guide.sh")"

tree=$work/tree
mkdir -p "$tree/build/app/sim" "$tree/build/windows/cli" "$work/home" "$work/run"
chmod 700 "$work/run"
ln -s "$BOX" "$tree/build/app/sim/tessaloom-box"
ln -s "$CTL_EXE" "$tree/build/windows/cli/tessaloom-ctl.exe"
# The prefix the tests have made, under the guide's name for it.
ln -s "$WINE_PREFIX" "$work/home/.wine-tessaloom"

cp "$work/guide.sh" "$tree/guide.sh"
# timeout leads a process group of its own: the guide's box goes with it.
(cd "$tree" && HOME=$work/home XDG_RUNTIME_DIR=$work/run WINEDEBUG=-all \
  exec timeout 120 bash -e guide.sh) >"$work/out" 2>"$work/err" &
group=$!
wait "$group"
status=$?
group=
[ "$status" -eq 0 ] || fail "the guide's lines ended with $status: $(cat "$work/out" "$work/err")"
csv=$tree/sensors.csv
[ "$(head -c 8 "$csv" 2>/dev/null | tr -d '\r')" = "ms,value" ] ||
  fail "the guide's CSV holds: $(head -n 2 "$csv" 2>&1)"
[ "$(wc -l <"$csv")" -ge 3 ] || fail "the guide's CSV has $(wc -l <"$csv") lines"
[ -L "$WINE_PREFIX/dosdevices/com7" ] || fail "the guide made no link dosdevices/com7"
echo "the guide's lines ran as printed: $(wc -l <"$csv") CSV lines"
