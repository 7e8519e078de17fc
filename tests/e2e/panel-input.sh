# Sourced by the scripts that drive the window (panel-e2e.sh, and
# tests/win32/panel-wine.sh for the Windows program under Wine): the box's log
# read back line by line, the pointer and keys at the layout's places, and a
# recording made through the sensor window's file dialog. The caller defines
# fail and TIMEOUT (tests/support/helpers.sh), box_log (the box's log), WINDOW
# and WIN_X, WIN_Y (the window and its inside's place on the screen).

# The box's log. Its first line is the terminal's path; each later line is
# "seconds.milliseconds text". The box falling asleep while the panel is away
# is its own affair and is passed over.

# The lines so far, without the path and the time stamps.
box_lines() {
  tail -n +2 "$box_log" | sed -E 's/^[0-9]+\.[0-9]{3} //' | grep -v '^asleep: '
}
# The same lines with their time stamps (milliseconds first).
box_stamped() {
  tail -n +2 "$box_log" | grep -v -E '^[0-9]+\.[0-9]{3} asleep: ' |
    sed -E 's/^([0-9]+)\.([0-9]{3}) /\1\2 /'
}

seen=0 # lines already checked

count_at_least() {
  [ "$(box_lines | wc -l)" -ge "$1" ]
}

# expect WHAT LINE...: the next lines of the log are exactly these, in order.
expect() {
  local what=$1
  shift
  local want=$#
  local deadline=$((SECONDS + TIMEOUT))
  until count_at_least $((seen + want)); do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "expected after line $seen:"
      printf '  %s\n' "$@"
      echo "received:"
      box_lines | tail -n +$((seen + 1)) | sed 's/^/  /'
      fail "$what: the box did not receive the expected commands"
    fi
    sleep 0.05
  done
  local got
  got=$(box_lines | sed -n "$((seen + 1)),$((seen + want))p")
  if [ "$got" != "$(printf '%s\n' "$@")" ]; then
    echo "expected after line $seen:"
    printf '  %s\n' "$@"
    echo "received:"
    printf '%s\n' "$got" | sed 's/^/  /'
    fail "$what: the box received other commands"
  fi
  seen=$((seen + want))
  echo "   ok: $what"
}

# The time stamp, in milliseconds, of checked line N.
stamp_of() {
  box_stamped | sed -n "${1}p" | cut -d' ' -f1 | sed 's/^0*//'
}

# ---------------------------------------------------------------------------
# Input. Positions are inside the window; the channel area starts 58 pixels
# down. Two presses at one spot are kept apart by more than the double-click
# time, so that each is a press of its own.

last_x=-1000
last_y=-1000
last_press=0

now_ms() {
  date +%s%3N
}

xdo() {
  timeout "$TIMEOUT" xdotool "$@" || fail "xdotool $*"
}

# Moves the pointer to a screen position and waits until it is there. (The
# --sync of xdotool would wait for ever for a move to where it already is.)
move_to() {
  local at
  at=$(
    eval "$(xdo getmouselocation --shell)"
    echo "$X,$Y"
  )
  [ "$at" = "$1,$2" ] || xdo mousemove --sync "$1" "$2"
}

point_to() {
  local x=$((WIN_X + $1)) y=$((WIN_Y + $2))
  local dx=$((x - last_x)) dy=$((y - last_y))
  if [ $((dx * dx + dy * dy)) -le 100 ]; then
    local left=$((last_press + 600 - $(now_ms)))
    [ "$left" -gt 0 ] && sleep "$(printf '0.%03d' "$left")"
  fi
  move_to "$x" "$y"
}

press_at() {
  point_to "$1" "$2"
  xdo mousedown 1
  last_x=$((WIN_X + $1))
  last_y=$((WIN_Y + $2))
  last_press=$(now_ms)
}

release() {
  xdo mouseup 1
}

click_at() {
  press_at "$1" "$2"
  release
}

# Moves with the button held; no double-click spacing applies.
drag_to() {
  move_to $((WIN_X + $1)) $((WIN_Y + $2))
}

# Gives a window the keyboard: through the window manager where one runs
# (E2E_WM set), which Wine's windows want, else directly.
focus_window() {
  if [ -n "${E2E_WM:-}" ]; then
    xdo windowactivate --sync "$1"
  else
    xdo windowfocus --sync "$1"
  fi
}

keys() {
  focus_window "$WINDOW"
  xdo key "$@"
}

PANEL2=58
ONOFF_LEFT=(34 160 286 412 538 664 790 916)
DIRECTION_LEFT=(35 160 286 412 538 664 790 916)
SLIDER_LEFT=(47 172 298 424 550 676 802 928)
SLIDER_TOP=$((PANEL2 + 176))
SLIDER_HEIGHT=220

index_of() { # letter A..H to 0..7
  printf '%d' $(($(printf '%d' "'$1") - 65))
}

click_connect() { click_at $((16 + 55)) $((18 + 11)); }
click_start() { click_at $((393 + 118)) $((PANEL2 + 429 + 17)); }
click_lock() { click_at $((897 + 55)) $((PANEL2 + 429 + 17)); }
click_onoff() { click_at $((ONOFF_LEFT[$(index_of "$1")] + 16)) $((PANEL2 + 32 + 24)); }
click_direction() { click_at $((DIRECTION_LEFT[$(index_of "$1")] + 36)) $((PANEL2 + 90 + 36)); }

slider_x() { printf '%d' $((SLIDER_LEFT[$(index_of "$1")] + 24)); }
# On the thumb at value 7, which starts a margin (2) below the slider's top
# edge: 15 pixels down lies inside it for any thumb of 14 pixels or more.
SLIDER_AT_7=$((SLIDER_TOP + 15))
# A slider's values stand at equal distances along its track, 7 at the top;
# the track ends half a thumb (27 pixels) and a margin (2) from the edges.
slider_y() { # value
  local top=$((SLIDER_TOP * 2 + 31)) bottom=$(((SLIDER_TOP + SLIDER_HEIGHT) * 2 - 31))
  printf '%d' $(((bottom - (bottom - top) * $1 / 7) / 2))
}

# The sensor window and the file dialog of its Record... (Qt's own on Linux,
# Wine's on Windows).
sensor_windows() {
  xdotool search --onlyvisible --name '^Sensors' 2>/dev/null
}
has_sensor_window() { [ "$(sensor_windows | wc -l)" -eq 1 ]; }
no_sensor_window() { [ -z "$(sensor_windows)" ]; }
record_dialog() {
  xdotool search --onlyvisible --name '^Record sensors' 2>/dev/null
}
has_record_dialog() { [ -n "$(record_dialog)" ]; }
no_record_dialog() { ! has_record_dialog; }

# record_into SENSORS PATH: Ctrl+R in the sensor window, and PATH typed over
# the name the dialog offers.
record_into() {
  focus_window "$1"
  xdo key ctrl+r # Record...
  wait_for "the file dialog of Record..." has_record_dialog
  focus_window "$(record_dialog | head -n 1)"
  xdo key End shift+Home
  xdo type --delay 5 "$2"
  # The typed path may open the name completer's list, which then takes the
  # first Return; a second one, while the dialog is still there, is the
  # dialog's.
  for _ in 1 2 3; do
    xdo key Return
    for _ in $(seq 40); do
      no_record_dialog && break 2
      sleep 0.05
    done
  done
  wait_for "the file dialog to close" no_record_dialog
}

# The CSV header of a recording.
recording_header() {
  local header=ms field i
  for field in value touch phase count; do
    for i in 1 2 3 4 5 6 7 8; do header="$header,$field$i"; done
  done
  echo "$header,stopbit"
}
