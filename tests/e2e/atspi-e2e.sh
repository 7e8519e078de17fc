#!/usr/bin/env bash
# The real panel against the simulated box, worked as a screen reader works
# it: over the AT-SPI accessibility bus of a session bus of its own
# (dbus-run-session), on a private X server. atspi-driver.py finds the
# channel controls by role and name and works them by their actions and
# values; what the box received is read back from its log.
#
# usage: atspi-e2e.sh PANEL BOX CLOSER
#   PANEL   the tessaloom program
#   BOX     the tessaloom-box simulator
#   CLOSER  tessaloom_close_window, which sends WM_DELETE_WINDOW
# Exit status 0 passed, 1 failed, 77 skipped (a tool is missing: Xvfb,
# xdotool, dbus-run-session, at-spi-bus-launcher or python3 with pyatspi).
# E2E_TIMEOUT sets the seconds that any one wait may take (default 10).

set -u

if [ $# -ne 3 ]; then
  echo "usage: $0 PANEL BOX CLOSER" >&2
  exit 2
fi
PANEL=$1
BOX=$2
CLOSER=$3
TIMEOUT=${E2E_TIMEOUT:-10}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

skip() {
  echo "SKIP: $*"
  exit 77
}

for tool in Xvfb xdotool dbus-run-session; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
. "$here/../support/helpers.sh"
launcher=$(atspi_launcher) || skip "at-spi-bus-launcher (at-spi2-core) is not installed"
python=$(pyatspi_python) || skip "no python3 with pyatspi (python3-pyatspi)"

# alive, stop, start_xvfb, wait_for, fail, start_box. It drops the bus of whoever runs the tests; inside, the
# bus is this run's own, and the panel is to use it.
own_bus=${DBUS_SESSION_BUS_ADDRESS:-}
. "$here/x-server.sh"
if [ -n "${TESSALOOM_ATSPI_INSIDE:-}" ] && [ -n "$own_bus" ]; then
  export DBUS_SESSION_BUS_ADDRESS=$own_bus
fi

# ---------------------------------------------------------------------------
# Outside: a session bus for the inside run alone. When the run ends,
# dbus-run-session ends the bus, and with it the accessibility bus and its
# registry that the bus started; nothing of them may be left running.
if [ "${TESSALOOM_ATSPI_INSIDE:-}" != 1 ]; then
  started=$(mktemp "${TMPDIR:-/tmp}/tessaloom-atspi-pids.XXXXXX") || exit 1
  TESSALOOM_ATSPI_INSIDE=1 TESSALOOM_ATSPI_PIDS=$started \
    dbus-run-session -- bash "${BASH_SOURCE[0]}" "$@"
  status=$?
  # What the bus started, by pid: gone once the bus has gone.
  left=
  count=$(sort -u "$started" | wc -l)
  deadline=$((SECONDS + TIMEOUT))
  # shellcheck disable=SC2013 # one pid a line
  for pid in $(sort -u "$started"); do
    while alive "$pid" && [ "$SECONDS" -lt "$deadline" ]; do
      sleep 0.05
    done
    if alive "$pid"; then
      left="$left $pid:$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
      kill "$pid" 2>/dev/null
    fi
  done
  rm -f "$started"
  if [ -n "$left" ]; then
    echo "FAILED: left running after the session bus ended:$left"
    exit 1
  fi
  [ "$status" -eq 0 ] && echo "   ok: the session bus and the $count processes on it have ended"
  exit "$status"
fi

# ---------------------------------------------------------------------------
# Inside the session bus.
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-atspi.XXXXXX") || exit 1
box_log=$work/box.log
xvfb_pid=
box_pid=
panel_pid=
box_in_COM4=

# Every process on this session bus: what the bus started (the
# accessibility bus launcher, its bus, the registry) is handed the bus's
# address; they are to be shown gone once the bus has ended.
note_bus_children() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" = $$ ] && continue
    if tr '\0' '\n' <"$environ" 2>/dev/null |
      grep -q -x -F -e "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" \
        -e "DBUS_STARTER_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"; then
      echo "$pid"
    fi
  done >>"$TESSALOOM_ATSPI_PIDS"
  # The bus itself: dbus-run-session's other child.
  local stat rest
  for stat in /proc/[0-9]*/stat; do
    rest=$(cat "$stat" 2>/dev/null) || continue
    pid=${rest%% *}
    [[ $rest == *"(dbus-daemon) "* ]] || continue
    rest=${rest##*) }
    rest=${rest#* }
    [ "${rest%% *}" = "$PPID" ] && echo "$pid"
  done >>"$TESSALOOM_ATSPI_PIDS"
}

cleanup() {
  note_bus_children
  [ -n "$box_in_COM4" ] && exec {box_in_COM4}>&-
  stop "$panel_pid"
  stop "$box_pid"
  stop "$xvfb_pid"
  cp "$box_log" "$PWD/e2e-atspi-box.log" 2>/dev/null
  cp "$work/panel.log" "$PWD/e2e-atspi-panel.log" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
trap '' PIPE

on_failure() {
  for name in box.log box.log.err panel.log; do
    if [ -s "$work/$name" ]; then
      echo "--- $name ---"
      tail -n 20 "$work/$name"
    fi
  done
}

echo "== X server, box and panel, with the accessibility bridge on"
mkdir -m 700 "$work/runtime" "$work/config" "$work/cache" || fail "no private runtime directory"
start_xvfb "$work/xvfb.log"
export XDG_RUNTIME_DIR=$work/runtime
export XDG_CONFIG_HOME=$work/config
export XDG_CACHE_HOME=$work/cache
export QT_QPA_PLATFORM=xcb
# As a desktop with a screen reader running sets it.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
echo "   display $DISPLAY, session bus $DBUS_SESSION_BUS_ADDRESS"

start_box COM4 "$box_log"

"$PANEL" >"$work/panel.log" 2>&1 &
panel_pid=$!

"$python" "$here/atspi-driver.py" "$box_log" "$TIMEOUT" || fail "worked over AT-SPI"
alive "$panel_pid" || fail "the panel ended"

echo "== closing the window"
window=$(xdotool search --onlyvisible --name '^Tessaloom$' 2>/dev/null | head -n 1)
[ -n "$window" ] || fail "no window titled Tessaloom"
timeout "$TIMEOUT" "$CLOSER" "$window" || fail "could not send WM_DELETE_WINDOW"
panel_gone() {
  ! alive "$panel_pid"
}
wait_for "the panel to exit" panel_gone
wait "$panel_pid"
status=$?
panel_pid=
[ "$status" -eq 0 ] || fail "the panel exited with status $status"
echo "   ok: the panel exited with status 0"
