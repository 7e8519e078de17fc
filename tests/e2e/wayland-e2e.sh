#!/usr/bin/env bash
# The real panel on native Wayland: weston headless (pixman) in a private
# runtime directory, the window on QT_QPA_PLATFORM=wayland, worked over the
# AT-SPI bus of a session bus of its own as a screen reader works it
# (atspi-driver.py: connect, switch, direction, power, Start, Lock,
# Disconnect, each checked in the box's log). Then, connected again with
# output A on, weston is killed: Qt's Wayland plugin ends the program at once
# without running any of its code, and the outputs' guardian sends "all
# off", once, within 200 ms, and is gone within a second. Nothing started for
# the test is left running.
#
# usage: wayland-e2e.sh PANEL BOX
# Exit status 0 passed, 1 failed, 77 skipped (weston, Qt's Wayland plugin,
# dbus-run-session, at-spi2-core or python3 with pyatspi is missing).
# E2E_TIMEOUT sets the seconds that any one wait may take (default 10).

set -u

if [ $# -ne 2 ]; then
  echo "usage: $0 PANEL BOX" >&2
  exit 2
fi
PANEL=$1
BOX=$2
TIMEOUT=${E2E_TIMEOUT:-10}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

skip() {
  echo "SKIP: $*"
  exit 77
}

for tool in weston dbus-run-session pgrep; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
plugin=
for dir in /usr/lib/x86_64-linux-gnu/qt6/plugins /usr/lib/*/qt6/plugins /usr/lib/qt6/plugins; do
  [ -e "$dir/platforms/libqwayland-generic.so" ] && plugin=$dir && break
done
[ -n "$plugin" ] || skip "Qt's Wayland plugin (qt6-wayland) is not installed"
. "$here/../support/helpers.sh"
launcher=$(atspi_launcher) || skip "at-spi-bus-launcher (at-spi2-core) is not installed"
python=$(pyatspi_python) || skip "no python3 with pyatspi (python3-pyatspi)"

# ---------------------------------------------------------------------------
# Outside: a session bus for the inside run alone; once it has ended, nothing
# started from here (the bus, the accessibility bus it started, weston and
# its clients, the box, the panel, the guardian) may still run.
if [ "${TESSALOOM_WAYLAND_INSIDE:-}" != 1 ]; then
  # The mark every process started from here carries; nothing_left.
  . "$here/x-server.sh"
  work=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-wayland.XXXXXX") || exit 1
  mkdir -m 700 "$work/runtime" "$work/config" "$work/cache" || exit 1
  # Before the bus starts, so that what it starts (the accessibility bus,
  # whose socket goes into the runtime directory) is private too.
  export XDG_RUNTIME_DIR=$work/runtime
  export XDG_CONFIG_HOME=$work/config
  export XDG_CACHE_HOME=$work/cache
  TESSALOOM_WAYLAND_INSIDE=1 TESSALOOM_WAYLAND_WORK=$work \
    dbus-run-session -- bash "${BASH_SOURCE[0]}" "$@"
  status=$?
  nothing_left
  rm -rf "$work"
  exit "$status"
fi

# ---------------------------------------------------------------------------
# Inside the session bus: wait_for, fail, alive, stop, start_box.
. "$here/../support/helpers.sh"
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
work=$TESSALOOM_WAYLAND_WORK
box_log=$work/box.log
weston_pid=
box_pid=
panel_pid=
box_in_COM4=

cleanup() {
  [ -n "$box_in_COM4" ] && exec {box_in_COM4}>&-
  stop "$panel_pid"
  stop "$box_pid"
  stop "$weston_pid"
  for name in box.log panel.log weston.log; do
    cp "$work/$name" "$PWD/e2e-wayland-$name" 2>/dev/null
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM
trap '' PIPE

on_failure() {
  for name in box.log box.log.err panel.log weston.log; do
    if [ -s "$work/$name" ]; then
      echo "--- $name ---"
      tail -n 20 "$work/$name"
    fi
  done
}

echo "== weston headless, box and panel on Wayland, with the accessibility bridge on"
socket=tessaloom-wayland
weston --backend=headless-backend.so --use-pixman --socket="$socket" --width=1280 \
  --height=800 --idle-time=0 >"$work/weston.log" 2>&1 &
weston_pid=$!
weston_ready() {
  alive "$weston_pid" || fail "weston ended: $(tail -n 5 "$work/weston.log")"
  [ -S "$XDG_RUNTIME_DIR/$socket" ]
}
wait_for "weston's socket" weston_ready
export WAYLAND_DISPLAY=$socket
export QT_QPA_PLATFORM=wayland
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
echo "   $WAYLAND_DISPLAY in $XDG_RUNTIME_DIR, session bus $DBUS_SESSION_BUS_ADDRESS"

start_box COM4 "$box_log"

"$PANEL" >"$work/panel.log" 2>&1 &
panel_pid=$!

"$python" "$here/atspi-driver.py" "$box_log" "$TIMEOUT" leave-on || fail "worked over AT-SPI"
alive "$panel_pid" || fail "the panel ended"
grep -q -i 'xcb' "$work/panel.log" && fail "the panel did not run on Wayland"

echo "== weston killed, connected with output A on"
guardian=$(guardian_of "$panel_pid")
[ -n "$guardian" ] || fail "no outputs' guardian runs beside the panel"
# The box's clock at the kill, from a line it logs just before.
tell_box COM4 plug
marked() { grep -q -E '^[0-9]+\.[0-9]{3} plugged in already at ' "$box_log"; }
WAIT_FOR_STEP=0.005 wait_for "the box's mark" marked
seen=$(now_ms)
kill -TERM "$weston_pid"
ended_at=$(($(stamp_in "$box_log" "plugged in already at .*") + $(now_ms) - seen))
panel_gone() { ! alive "$panel_pid"; }
wait_for "the panel to end" panel_gone
wait "$panel_pid"
status=$?
panel_pid=
switched_off_once "$box_log" "$ended_at" "$guardian"
echo "   ok: all off once, from the guardian; the panel ended with status $status:" \
  "$(grep -m 1 -i 'wayland' "$work/panel.log")"
weston_gone() { ! alive "$weston_pid"; }
wait_for "weston to end" weston_gone
weston_pid=
