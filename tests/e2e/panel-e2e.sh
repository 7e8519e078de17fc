#!/usr/bin/env bash
# The real panel against the simulated box on a private X server. The panel is
# driven with synthetic input (XTest, through xdotool) at the positions of its
# layout, and what it sent is read back from the box's log, one line for each
# command it received. Every line of that log is accounted for: an action that
# must send nothing is shown to have sent nothing by the line that the next
# action brings.
#
# usage: panel-e2e.sh PANEL BOX CLOSER
#   PANEL   the tessaloom program
#   BOX     the tessaloom-box simulator
#   CLOSER  tessaloom_close_window, which sends WM_DELETE_WINDOW
# Exit status 0 passed, 1 failed, 77 skipped (no Xvfb or xdotool).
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

for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

here=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-e2e.XXXXXX") || exit 1
box_log=$work/box.log
rm -f "$here"/e2e-failure.*

xvfb_pid=
box_pid=
panel_pid=
panel_run=
box_in_COM4=

# alive, stop, start_xvfb, wait_for, fail, start_box, tell_box
. "$(dirname "${BASH_SOURCE[0]}")/x-server.sh"
# box_lines, expect, the pointer and keys at the layout's places, recording
. "$(dirname "${BASH_SOURCE[0]}")/panel-input.sh"

cleanup() {
  [ -n "$box_in_COM4" ] && exec {box_in_COM4}>&-
  stop "$panel_pid"
  [ -n "$panel_run" ] && wait "$panel_run" 2>/dev/null
  stop "$box_pid"
  stop "$xvfb_pid"
  # The logs of the last run stay beside the test, to read after a failure.
  cp "$box_log" "$here/e2e-box.log" 2>/dev/null
  cp "$work/panel.log" "$here/e2e-panel.log" 2>/dev/null
  rm -rf "$work"
  nothing_left
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# A box that has gone must not end this script through a write to its input.
trap '' PIPE

screenshot() {
  [ -n "${DISPLAY:-}" ] || return 0
  if command -v import >/dev/null 2>&1 &&
    timeout 10 import -display "$DISPLAY" -window root "$here/e2e-failure.png" 2>/dev/null; then
    echo "screenshot: $here/e2e-failure.png"
  elif command -v xwd >/dev/null 2>&1 &&
    timeout 10 xwd -display "$DISPLAY" -root -silent >"$work/shot.xwd" 2>/dev/null; then
    if command -v xwdtopnm >/dev/null 2>&1 && command -v pnmtopng >/dev/null 2>&1 &&
      xwdtopnm "$work/shot.xwd" 2>/dev/null | pnmtopng >"$here/e2e-failure.png" 2>/dev/null; then
      echo "screenshot: $here/e2e-failure.png"
    else
      cp "$work/shot.xwd" "$here/e2e-failure.xwd" && echo "screenshot: $here/e2e-failure.xwd"
    fi
  fi
}

on_failure() {
  if [ -s "$box_log" ]; then
    echo "--- the box's log (last 40 lines) ---"
    tail -n 40 "$box_log"
  fi
  for name in box.log.err panel.log; do
    if [ -s "$work/$name" ]; then
      echo "--- $name ---"
      tail -n 20 "$work/$name"
    fi
  done
  if [ -n "${DISPLAY:-}" ] && command -v xwininfo >/dev/null 2>&1; then
    echo "--- top-level windows, topmost first ---"
    timeout 5 xwininfo -root -children 2>/dev/null | grep '^ *0x' | grep -v ' 1x1+'
  fi
  screenshot
}

step() {
  echo "== $*"
}

# The message box: a second window titled "Tessaloom", centred on the
# screen, that Enter closes. (Its text cannot be read through X.)
message_box() {
  titled_windows | grep -v -x "$WINDOW"
}
has_message_box() {
  [ -n "$(message_box)" ]
}
no_message_box() {
  ! has_message_box
}
close_message_box() {
  local box x y width height centre_x centre_y
  wait_for "the message box $1" has_message_box
  box=$(message_box)
  [ "$(printf '%s\n' "$box" | wc -l)" -eq 1 ] || fail "more than one message box: $box"
  read -r x y width height <<<"$(geometry "$box")"
  echo "   message box $box at $x,$y, ${width}x$height"
  centre_x=$((x + width / 2))
  centre_y=$((y + height / 2))
  if [ $((centre_x - 640)) -gt 8 ] || [ $((640 - centre_x)) -gt 8 ] ||
    [ $((centre_y - 400)) -gt 8 ] || [ $((400 - centre_y)) -gt 8 ]; then
    fail "the message box $1 is not centred on the 1280x800 screen"
  fi
  xdo windowfocus --sync "$box"
  xdo key Return
  wait_for "Enter to close the message box $1" no_message_box
  echo "   ok: the message box $1 opened and Enter closed it"
}

STARTUP=("A direction 0" "A power 8" "B direction 1" "B power 6" "C direction 0" "C power 5"
  "D direction 0" "D power 4" "E direction 1" "E power 7")

connect() {
  click_connect
  expect "$1" "host opened the port" "greeting, answered; streaming" "${STARTUP[@]}"
}

# ---------------------------------------------------------------------------
step "X server, box and panel"

mkdir -m 700 "$work/runtime" "$work/config" "$work/cache" || fail "no private runtime directory"
start_xvfb "$work/xvfb.log"
export XDG_RUNTIME_DIR=$work/runtime
export XDG_CONFIG_HOME=$work/config
export XDG_CACHE_HOME=$work/cache
export QT_QPA_PLATFORM=xcb
echo "   display $DISPLAY"

start_box COM4 "$box_log"
echo "   box on $(head -n 1 "$box_log")"

launch "$work/panel.log" "$PANEL" </dev/null || exit 1
panel_pid=$program panel_run=$launched

# The visible top-level windows titled exactly "Tessaloom".
titled_windows() {
  xdotool search --onlyvisible --name '^Tessaloom$' 2>/dev/null
}
one_window() {
  alive "$xvfb_pid" || fail "the X server ended"
  alive "$panel_pid" || fail "the panel ended at start"
  [ "$(titled_windows | wc -l)" -eq 1 ]
}
# "left top width height" of a window's inside, on the screen. Without a
# window manager there is no frame: the window's origin is its inside's.
geometry() {
  (
    eval "$(xdo getwindowgeometry --shell "$1")"
    # shellcheck disable=SC2153 # set by the eval
    echo "$X $Y $WIDTH $HEIGHT"
  )
}

wait_for "the panel's window" one_window
WINDOW=$(titled_windows)
read -r WIN_X WIN_Y width height <<<"$(geometry "$WINDOW")"
echo "   window $WINDOW at $WIN_X,$WIN_Y, inside ${width}x$height"
[ "$WIN_X,$WIN_Y" = "225,116" ] || fail "the window opened at $WIN_X,$WIN_Y, not 225,116"
[ "${width}x$height" = "1024x575" ] || fail "the window's inside is ${width}x$height, not 1024x575"

# ---------------------------------------------------------------------------
step "Connect to a box that does not answer"
tell_box COM4 silent
expect "the box is told to stay silent" "silent: greetings go unanswered"
click_connect
expect "five greetings go unanswered" "host opened the port" \
  "greeting, not answered (silent)" "greeting, not answered (silent)" \
  "greeting, not answered (silent)" "greeting, not answered (silent)" \
  "greeting, not answered (silent)"
# The link closes the port once the message box has returned.
close_message_box "after a failed connect"
expect "the port is closed after the message" "host closed the port"
tell_box COM4 "dollars 3"
expect "the box answers again" "greetings answered with 3 \$"

step "Connect and the start-up commands"
# The button still reads "Connect": this click connects.
connect "Connect sends the ten start-up commands"

step "On/off switch"
click_onoff C
expect "switch C on" "C on"
click_onoff C
expect "switch C off" "C off"
# A press released outside the switch puts it back and sends nothing.
press_at $((ONOFF_LEFT[2] + 16)) $((PANEL2 + 32 + 24))
drag_to $((ONOFF_LEFT[2] + 16)) $((PANEL2 + 10))
release
# Space on the focused switch works it as a click does.
keys space
expect "a release outside sends nothing; Space then turns C on" "C on"
keys space
expect "Space turns C off" "C off"

step "Direction switch"
click_direction B
expect "direction B, on at start, turns off" "B direction 0"
click_direction B
expect "direction B back on" "B direction 1"
click_direction A
expect "direction A, off at start, turns on" "A direction 1"
click_direction A
expect "direction A back off" "A direction 0"

step "Slider drag"
press_at "$(slider_x H)" "$SLIDER_AT_7"
drag_to "$(slider_x H)" $((SLIDER_TOP + SLIDER_HEIGHT - 1))
expect "drag H to the bottom" "H power 1"
drag_to "$(slider_x H)" "$(slider_y 3)"
expect "drag H to position 3" "H power 4"
drag_to "$(slider_x H)" "$SLIDER_TOP"
expect "drag H to the top" "H power 8"
release

step "Slider track"
# D stands at 3; a press high above its thumb steps it up.
click_at "$(slider_x D)" $((SLIDER_TOP + 24))
expect "a click on the track above D steps once" "D power 5"
press_at "$(slider_x D)" $((SLIDER_TOP + 24))
expect "a held press steps at once, then every 400 ms up to the pointer" \
  "D power 6" "D power 7" "D power 8"
release
first=$(stamp_of $((seen - 2)))
second=$(stamp_of $((seen - 1)))
third=$(stamp_of "$seen")
if [ $((second - first)) -lt 250 ] || [ $((third - second)) -lt 250 ]; then
  fail "the held press stepped at $first, $second, $third ms, not 400 ms apart"
fi
echo "   ok: steps $((second - first)) and $((third - second)) ms apart"

step "Keys on a focused slider"
# A press on the thumb that does not move only takes the focus, and the
# wheel does nothing.
click_at "$(slider_x A)" "$SLIDER_AT_7"
xdo click 5
xdo click 4
keys Down
expect "Down on A at 7" "A power 7"
keys Home
expect "Home on A" "A power 1"
keys End
expect "End on A" "A power 8"
keys Up # at the top already: nothing
keys Down
expect "Up at the top sends nothing" "A power 7"
keys End
expect "End again" "A power 8"

step "Start and Stop"
click_start
expect "Start: A to E on, one by one" "A on" "B on" "C on" "D on" "E on"
click_onoff A # shows on after Start
expect "switch A turned off after Start" "A off"
click_start
expect "Stop: A to E off, one by one" "A off" "B off" "C off" "D off" "E off"

step "Lock and Unlock"
click_lock
click_onoff C
press_at "$(slider_x H)" "$SLIDER_AT_7"
drag_to "$(slider_x H)" $((SLIDER_TOP + SLIDER_HEIGHT - 1))
release
click_direction C
click_start
expect "locked: switches and sliders send nothing, Start still works" \
  "A on" "B on" "C on" "D on" "E on"
click_start
expect "locked: Stop still works" "A off" "B off" "C off" "D off" "E off"
click_lock
click_onoff C
expect "unlocked: switch C works, and was not toggled while locked" "C on"
click_onoff C
expect "switch C off again" "C off"

step "Disconnect, then connect again"
click_start
expect "Start before disconnecting" "A on" "B on" "C on" "D on" "E on"
click_onoff F
expect "switch F on" "F on"
click_direction A
expect "direction A on" "A direction 1"
press_at "$(slider_x H)" "$SLIDER_AT_7"
drag_to "$(slider_x H)" $((SLIDER_TOP + SLIDER_HEIGHT - 1))
expect "slider H to the bottom" "H power 1"
release
click_lock
click_connect # reads "Disconnect" now
expect "Disconnect sends all off, then closes the port" "all off" "host closed the port"
click_onoff G # the channel area is disabled: nothing
connect "Connect again: the start-up commands and nothing before them"
click_onoff C
click_start
expect "still locked, and showing Start again after reconnecting" \
  "A on" "B on" "C on" "D on" "E on"
click_start
expect "Stop" "A off" "B off" "C off" "D off" "E off"
click_lock
click_onoff F
expect "switch F was reset to off" "F on"
click_direction A
expect "direction A was reset to off" "A direction 1"
click_at "$(slider_x H)" "$SLIDER_AT_7"
keys Down
expect "slider H was reset to 7" "H power 7"

step "Lost contact"
click_onoff G
expect "switch G on" "G on"
click_direction B
expect "direction B off" "B direction 0"
tell_box COM4 pause
expect "the box falls silent; the panel closes the connection" \
  "stream paused" "all off" "host closed the port"
close_message_box "after lost contact"
tell_box COM4 resume
expect "the box resumes" "stream resumed"
connect "Connect after lost contact"
click_onoff G
expect "switch G was reset to off" "G on"
click_direction B
expect "direction B was reset to on" "B direction 0"

step "Sensor window: opened by its button, recording what the box streams"
click_start
expect "Start before recording" "A on" "B on" "C on" "D on" "E on"
# Not there until asked for; then one window beside the panel.
no_sensor_window || fail "the sensor window is open before it was asked for"
click_at $((266 + 55)) $((18 + 11))
wait_for "the sensor window" has_sensor_window
SENSORS=$(sensor_windows)
echo "   ok: the Sensors button opened window $SENSORS"
recording=$work/recording.csv
record_into "$SENSORS" "$recording"
sleep 3
focus_window "$SENSORS"
xdo key ctrl+r # Stop recording
recorded() { [ -s "$recording" ] && [ "$(wc -l <"$recording")" -ge 100 ]; }
wait_for "a recording of 100 lines or more" recorded
lines_then=$(wc -l <"$recording")
sleep 0.5
[ "$(wc -l <"$recording")" -eq "$lines_then" ] || fail "the recording went on after Stop recording"
header=$(recording_header)
[ "$(head -n 1 "$recording")" = "$header" ] || fail "the recording's header is $(head -n 1 "$recording")"
# The box's readings stay within 64..960 and move by 0 or i+1 at a time;
# the running motors, A to E and G, count the way the box was last told (up
# for direction 1, its default), and F and H stand still.
ways=
for letter in A B C D E F G H; do
  case $letter in
  F | H) ways="$ways 0" ;;
  *)
    direction=$(box_lines | sed -n "s/^$letter direction \([01]\)\$/\1/p" | tail -n 1)
    [ "${direction:-1}" = 1 ] && ways="$ways 1" || ways="$ways -1"
    ;;
  esac
done
verdict=$(tail -n +2 "$recording" | awk -F, -v ways="$ways" '
  NF != 34 { print "line " NR + 1 " has " NF " fields"; exit }
  {
    if (NR > 1 && $1 < ms) { print "time goes back at line " NR + 1; exit }
    ms = $1
    for (i = 1; i <= 8; i++) {
      v = $(1 + i); f = $(9 + i); ph = $(17 + i); c = $(25 + i)
      if (v < 64 || v > 960) { print "value" i " " v " out of the box range"; exit }
      if (NR > 1 && v != last[i] && v - last[i] != i + 1 && last[i] - v != i + 1) {
        print "value" i " jumps from " last[i] " to " v; exit
      }
      if (f != 0) { print "flag" i " set"; exit }
      if (ph != ((c % 16) + 16) % 16) { print "phase" i " " ph " does not match count " c; exit }
      last[i] = v
      if (NR == 1) first[i] = c
      lastc[i] = c
    }
    if ($34 != 0) { print "stop bit set"; exit }
  }
  END {
    split(ways, way, " ")
    for (i = 1; i <= 8; i++) {
      d = lastc[i] - first[i]
      if ((way[i] < 0 && d >= 0) || (way[i] > 0 && d <= 0) || (way[i] == 0 && d != 0)) {
        print "count" i " moved by " d; exit
      }
    }
    print "ok"
  }')
[ "$verdict" = ok ] || fail "the recording does not follow the box: $verdict"
echo "   ok: $((lines_then - 1)) lines recorded, following the box's readings and motors"
timeout "$TIMEOUT" "$CLOSER" "$SENSORS" || fail "could not close the sensor window"
wait_for "the sensor window to close" no_sensor_window
click_start
expect "the sensor window sent nothing; Stop" "A off" "B off" "C off" "D off" "E off"

step "Closing the window while connected"
click_onoff A
expect "switch A on" "A on"
timeout "$TIMEOUT" "$CLOSER" "$WINDOW" || fail "could not send WM_DELETE_WINDOW"
expect "closing sends all off, then closes the port" "all off" "host closed the port"
panel_gone() {
  ! alive "$panel_pid"
}
wait_for "the panel to exit" panel_gone
wait "$panel_run"
status=$?
panel_pid= panel_run=
[ "$status" -eq 0 ] || fail "the panel exited with status $status"
echo "   ok: the panel exited with status 0"

# Nothing more may have come after the last expected line.
sleep 0.3
extra=$(box_lines | tail -n +$((seen + 1)))
[ -z "$extra" ] || fail "the box received more after the window closed: $extra"

step "tessaloom --sensors"
launch "$work/panel.log" "$PANEL" --sensors </dev/null || exit 1
panel_pid=$program panel_run=$launched
two_windows() {
  alive "$panel_pid" || fail "the panel ended at start"
  [ "$(titled_windows | wc -l)" -eq 1 ] && has_sensor_window
}
wait_for "the panel and its sensor window" two_windows
echo "   ok: both windows are open"
timeout "$TIMEOUT" "$CLOSER" "$(titled_windows)" || fail "could not close the panel"
wait_for "the panel to exit with its sensor window open" panel_gone
wait "$panel_run"
status=$?
panel_pid= panel_run=
[ "$status" -eq 0 ] || fail "the panel exited with status $status"
[ -z "$(box_lines | tail -n +$((seen + 1)))" ] || fail "the box received something"
echo "   ok: closing the panel ended the program"

echo "PASSED: $seen log lines as expected, in $SECONDS s"
