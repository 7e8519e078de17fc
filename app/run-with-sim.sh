#!/usr/bin/env bash
# Starts the simulated box under the port name "COM4" (or, when another box
# already has that name, under its terminal's path, and says so), then the
# panel on that port, and stops the box again when the panel exits. Ctrl-C reaches the panel alone
# (a background job of a script ignores it, and the box keeps that), so the
# panel sends all-off to a box that still listens; then the box is stopped. The box's log of the commands it
# receives goes to this terminal, and lines typed here ("unplug", "plug",
# "silent", ...) go to the box.
set -u

build=${1:-build/app}
box="$build/sim/tessaloom-box"
panel="$build/app/tessaloom"

# A platform that needs no display (QT_QPA_PLATFORM=offscreen, vnc, ...) is
# the panel's own affair.
case ${QT_QPA_PLATFORM:-} in
"" | *xcb* | *wayland*) needs_display=1 ;;
*) needs_display=0 ;;
esac
if [ "$needs_display" -eq 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): the panel needs one to open its window." >&2
  exit 1
fi

# The box publishes "COM4" under $XDG_RUNTIME_DIR, where the panel looks it
# up; without one, both use the user's own private directory, as
# tessaloom-ctl in another terminal does.

out=$(mktemp "${TMPDIR:-/tmp}/tessaloom-box.XXXXXX")
err=$out.err
box_pid=
log_pid=
err_pid=
stop_box() {
  [ -n "$log_pid" ] && kill "$log_pid" 2>/dev/null
  [ -n "$err_pid" ] && kill "$err_pid" 2>/dev/null
  if [ -n "$box_pid" ]; then
    kill "$box_pid" 2>/dev/null
    wait "$box_pid" 2>/dev/null
  fi
  rm -f "$out" "$err"
}
trap stop_box EXIT
# Ctrl-C: bash waits for the panel to shut down in order, then exits.
trap 'exit 130' INT TERM

# The explicit <&0 keeps the terminal as the box's input; a background job
# would otherwise read from /dev/null.
# What it says goes to a file first: whether it got the name COM4 shows there.
"$box" --port COM4 >"$out" 2>"$err" <&0 &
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
  cat "$err" >&2
  echo "tessaloom-box did not get ready." >&2
  exit 1
fi
terminal=$(head -n 1 "$out")
# A box that could not take the name (another box has it, as a second make
# run finds) says so and goes on under its terminal's path alone.
if grep -q '^tessaloom-box: no port name' "$err"; then
  port=$terminal
  echo "Simulated box on $terminal, not COM4: $(sed -n 's/^tessaloom-box: no port name COM4 (\(.*\)); open .*/\1/p' "$err" | head -n 1)." >&2
  echo "The window opens that path; press Connect in the window."
else
  port=COM4
  echo "Simulated box on COM4 ($terminal); press Connect in the window."
fi
tail -n +2 -f --pid="$box_pid" "$out" &
log_pid=$!
# Anything more the box says (its word on a typed command) still comes here.
tail -n +"$(($(wc -l <"$err") + 1))" -f --pid="$box_pid" "$err" >&2 &
err_pid=$!

"$panel" --port "$port"
