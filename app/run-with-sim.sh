#!/usr/bin/env bash
# Starts the simulated box under the port name "COM4", then the panel, and
# stops the box again when the panel exits. Ctrl-C reaches the panel alone
# (a background job of a script ignores it, and the box keeps that), so the
# panel sends all-off to a box that still listens; then the box is stopped. The box's log of the commands it
# receives goes to this terminal, and lines typed here ("unplug", "plug",
# "silent", ...) go to the box.
set -u

build=${1:-build/app}
box="$build/sim/tessaloom-box"
panel="$build/app/tessaloom"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): the panel needs one to open its window." >&2
  exit 1
fi

# The box publishes "COM4" under $XDG_RUNTIME_DIR, where the panel looks it
# up; without one, both use the user's own private directory, as
# tessaloom-ctl in another terminal does.

out=$(mktemp "${TMPDIR:-/tmp}/tessaloom-box.XXXXXX")
box_pid=
log_pid=
stop_box() {
  [ -n "$log_pid" ] && kill "$log_pid" 2>/dev/null
  if [ -n "$box_pid" ]; then
    kill "$box_pid" 2>/dev/null
    wait "$box_pid" 2>/dev/null
  fi
  rm -f "$out"
}
trap stop_box EXIT
# Ctrl-C: bash waits for the panel to shut down in order, then exits.
trap 'exit 130' INT TERM

# The explicit <&0 keeps the terminal as the box's input; a background job
# would otherwise read from /dev/null.
"$box" --port COM4 >"$out" <&0 &
box_pid=$!

# The box prints its pseudo-terminal on its first line once it is ready.
for _ in $(seq 100); do
  [ "$(wc -l <"$out")" -ge 1 ] && break
  if ! kill -0 "$box_pid" 2>/dev/null; then
    echo "tessaloom-box stopped before it was ready." >&2
    exit 1
  fi
  sleep 0.05
done
if [ "$(wc -l <"$out")" -lt 1 ]; then
  echo "tessaloom-box did not get ready." >&2
  exit 1
fi
echo "Simulated box on COM4 ($(head -n 1 "$out")); press Connect in the window."
tail -n +2 -f --pid="$box_pid" "$out" &
log_pid=$!

"$panel" --port COM4
