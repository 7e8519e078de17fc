#!/usr/bin/env bash
# The real panel against the simulated box, heard through a real screen
# reader: Orca, speaking through speech-dispatcher's dummy output module, with
# a window manager (openbox) and the AT-SPI bus, all on a private X server and
# a session bus of their own (dbus-run-session). The keys go in through
# xdotool as a blind user would press them; what Orca spoke is read from its
# debug log, which orca-logged.py has Orca write line by line. The steps are a
# table: a key (or keys, or a word to the box) and the words Orca must speak
# for it.
#
# usage: orca-e2e.sh PANEL BOX
# Exit status 0 passed, 1 failed, 77 skipped (a tool is missing: Xvfb,
# xdotool, xprop, dbus-run-session, at-spi2-core, openbox, speech-dispatcher
# or orca). E2E_TIMEOUT sets the seconds that any one wait may take (default
# 10). The last run's speech is kept in e2e-orca-speech.log, Orca's whole log
# in e2e-orca.log.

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

for tool in Xvfb xdotool xprop dbus-run-session openbox speech-dispatcher /usr/bin/orca; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
[ -x /usr/lib/speech-dispatcher-modules/sd_dummy ] || skip "speech-dispatcher's dummy module is missing"
. "$here/../support/helpers.sh"
launcher=$(atspi_launcher) || skip "at-spi-bus-launcher (at-spi2-core) is not installed"
# Orca runs on the system's python, with the system's pyatspi.
/usr/bin/python3 -c 'import pyatspi' >/dev/null 2>&1 || skip "no pyatspi for /usr/bin/python3"

# ---------------------------------------------------------------------------
# Outside: a private home for everything that runs, and a session bus for the
# inside run alone. What the bus starts by itself (the accessibility bus and
# its registry) takes the bus's environment, so the private directories are
# set before it starts. Afterwards nothing started from here may be left.
if [ "${TESSALOOM_ORCA_INSIDE:-}" != 1 ]; then
  own_bus=
  . "$here/x-server.sh"
  fail() {
    echo "FAILED: $*"
    exit 1
  }
  work=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-orca.XXXXXX") || exit 1
  mkdir -m 700 "$work/runtime" "$work/config" "$work/data" "$work/cache" || exit 1
  export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
  export XDG_CACHE_HOME=$work/cache HOME=$work
  # No dconf service: settings live and die with the run.
  export GSETTINGS_BACKEND=memory
  TESSALOOM_ORCA_INSIDE=1 TESSALOOM_ORCA_WORK=$work \
    timeout -k 5 170 dbus-run-session -- bash "${BASH_SOURCE[0]}" "$@"
  status=$?
  [ "$status" -eq 124 ] && echo "FAILED: the run took more than 170 s"
  nothing_left || status=1
  cp "$work/orca.log" "$PWD/e2e-orca.log" 2>/dev/null
  cp "$work/speech.log" "$PWD/e2e-orca-speech.log" 2>/dev/null
  rm -rf "$work"
  [ "$status" -eq 0 ] && echo "   ok: nothing left running"
  exit "$status"
fi

# ---------------------------------------------------------------------------
# Inside the session bus. x-server.sh drops the bus and makes a new mark;
# the bus is this run's own, and the mark the outside's, which checks it.
own_bus=$DBUS_SESSION_BUS_ADDRESS
outside_mark=$TESSALOOM_E2E_MARK
. "$here/x-server.sh"
export DBUS_SESSION_BUS_ADDRESS=$own_bus TESSALOOM_E2E_MARK=$outside_mark

work=$TESSALOOM_ORCA_WORK
orca_log=$work/orca.log
speech_log=$work/speech.log
xvfb_pid=
wm_pid=
speechd_pid=
box_pid=
box_in=
orca_pid=
panel_pid=

cleanup() {
  [ -n "$box_in" ] && exec {box_in}>&-
  stop "$panel_pid"
  # Orca takes its time over a goodbye nobody hears.
  stop "$orca_pid" 2>/dev/null
  stop "$speechd_pid"
  stop "$box_pid"
  stop "$wm_pid"
  stop "$xvfb_pid"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
trap '' PIPE

fail() {
  echo "FAILED: $*"
  if [ -s "$speech_log" ]; then
    echo "--- what Orca spoke last ---"
    tail -n 25 "$speech_log"
  fi
  for name in box.err panel.log orca.out speechd.out; do
    if [ -s "$work/$name" ]; then
      echo "--- $name ---"
      tail -n 15 "$work/$name"
    fi
  done
  exit 1
}

echo "== X server, window manager, speech-dispatcher, box"
start_xvfb "$work/xvfb.log"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wm_ready() {
  alive "$wm_pid" || fail "openbox ended: $(cat "$work/openbox.log")"
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
wait_for "the window manager" wm_ready

# The dummy module speaks into nothing; the null sound device keeps it from
# failing for want of a sound card. Here, where a speech-dispatcher that
# Orca started by itself would look too.
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher" "$XDG_RUNTIME_DIR/speech-dispatcher"
cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<'EOF'
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
AudioOutputMethod "alsa"
AudioALSADevice "null"
LogLevel 3
EOF
socket=$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock
export SPEECHD_ADDRESS=unix_socket:$socket
speech-dispatcher --run-single --config-dir "$XDG_CONFIG_HOME/speech-dispatcher" \
  --communication-method unix_socket --socket-path "$socket" --timeout 0 \
  --log-dir "$work" >"$work/speechd.out" 2>&1 &
speechd_pid=$!
speechd_ready() {
  alive "$speechd_pid" || fail "speech-dispatcher ended"
  [ -S "$socket" ]
}
wait_for "speech-dispatcher" speechd_ready

mkfifo "$work/box.in" || fail "no pipe for the box's input"
"$BOX" --port COM4 <"$work/box.in" >"$work/box.log" 2>"$work/box.err" &
box_pid=$!
exec {box_in}>"$work/box.in"
box_ready() {
  alive "$box_pid" || fail "the box ended: $(cat "$work/box.err")"
  [ -L "$XDG_RUNTIME_DIR/tessaloom/ports/COM4" ] && [ "$(wc -l <"$work/box.log")" -ge 1 ]
}
wait_for "the box to publish COM4" box_ready

# --- What Orca spoke: each SPEECH OUTPUT line of its log, the words alone,
# without a closing full stop, one utterance a line.
heard=0
spoken() {
  # After the words, the voice they were spoken in: {...}.
  grep -F " - SPEECH OUTPUT: '" "$orca_log" 2>/dev/null |
    sed "s/^.* - SPEECH OUTPUT: '//; s/' *{.*}\$//; s/'\$//" |
    sed 's/[[:space:]]*$//; s/\.$//' >"$speech_log"
}
# heard_after N WORDS: whether an utterance after the first N is WORDS
# (or, for ~WORDS, holds them); sets heard to the line that matched.
heard_after() {
  local from=$1 words=$2 line
  spoken
  if [[ $words == "~"* ]]; then
    line=$(tail -n +"$((from + 1))" "$speech_log" | grep -n -F -- "${words#\~}" | head -n 1)
  else
    line=$(tail -n +"$((from + 1))" "$speech_log" | grep -n -x -F -- "$words" | head -n 1)
  fi
  [ -n "$line" ] || return 1
  heard=$((from + ${line%%:*}))
}

echo "== Orca"
/usr/bin/python3 "$here/orca-logged.py" "$orca_log" >"$work/orca.out" 2>&1 &
orca_pid=$!
orca_ready() {
  alive "$orca_pid" || fail "Orca ended: $(tail -n 5 "$work/orca.out")"
  heard_after 0 "Screen reader on"
}
wait_for "Orca to say it is on" orca_ready

echo "== the panel"
# As a desktop with a screen reader running sets it, whichever starts first.
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$PANEL" >"$work/panel.log" 2>&1 &
panel_pid=$!

# --- The steps. Each row: what is done, then the words Orca must speak for
# it ("~words": an utterance that holds them). What is done is a key or keys
# for xdotool, "tab N" for N presses of Tab, "type TEXT" to type TEXT, "box
# WORD" for a word on the box's console, or "-" for nothing (what the step
# before goes on to say). The words "-": none are waited for.
failed=0
step() {
  local action=$1 words=$2 from=$heard
  case $action in
    -) ;;
    box\ *) echo "${action#box }" >&"$box_in" ;;
    type\ *) xdotool type --delay 20 "${action#type }" ;;
    tab\ *)
      for _ in $(seq "${action#tab }"); do
        xdotool key Tab
        sleep 0.05
      done
      ;;
    *) xdotool key $action ;;
  esac
  if [ "$words" = - ]; then
    printf '   ok: %s\n' "$action"
    return
  fi
  # shellcheck disable=SC2317 # called through wait_for
  hear() { alive "$panel_pid" || fail "the panel ended"; heard_after "$from" "$words"; }
  if ( wait_for "\"$words\"" hear >/dev/null ); then
    heard_after "$from" "$words"
    printf '   ok: %-22s %s\n' "$action" "\"$words\""
  else
    printf '   FAILED: %-18s %s not heard; heard: %s\n' "$action" "\"$words\"" \
      "$(tail -n +"$((from + 1))" "$speech_log" | tr '\n' '|')"
    failed=1
    # What came is taken, so that the next row starts after it.
    heard=$(wc -l <"$speech_log")
  fi
}

while IFS='|' read -r action words; do
  action=$(echo "$action" | sed 's/^ *//; s/ *$//')
  words=$(echo "$words" | sed 's/^ *//; s/ *$//')
  case $action in '' | '#'*) continue ;; esac
  step "$action" "$words"
done <<'EOF'
# what is done      | what Orca says
-                   | Tessaloom frame
-                   | Connect push button
Return              | Connected to COM4
Tab                 | Sensors push button
Tab                 | Output A check box not checked
space               | checked
KP_Enter            | Outputs Output A check box checked
space               | not checked
tab 8               | Direction of A check box not checked
-                   | left
space               | checked
-                   | right
Tab                 | Direction of B check box checked
-                   | right
space               | not checked
-                   | left
tab 7               | Power of A slider 8
Down                | 7
Page_Down           | 5
Left                | 4
Page_Up             | 6
Right               | 7
End                 | 8
tab 8               | Start check box not checked
-                   | A to E stopped
space               | checked
Tab                 | Lock check box not checked
Return              | checked
shift+Tab           | Stop check box checked
Return              | not checked
box unplug          | Disconnected
-                   | ~No contact with the Lego Brick
Return              | Connect push button
box plug            | -
Return              | Connected to COM4
Tab                 | Sensors push button
Return              | Sensors - Tessaloom
-                   | Connected label
Tab                 | Stop bit: 0 label
Tab                 | ~Good frames:
tab 4               | Inputs
-                   | table with 8 rows 5 columns
Right               | ~Value column header
Down                | 2
ctrl+w              | Tessaloom - COM4 frame
-                   | Sensors push button
shift+Tab           | Disconnect push button
Return              | Disconnected
Tab                 | COM4 editable combo box
ctrl+a              | -
type nowhere        | -
Return              | ~Could not open serial port
Return              | ~editable combo box
EOF

[ "$failed" -eq 0 ] || fail "Orca did not say what it should"
alive "$panel_pid" || fail "the panel ended"
echo "   ok: every step heard"
