#!/usr/bin/env bash
# However the panel ends, also while a message box or a file dialog runs a
# loop of its own, it ends in order: the box receives "all outputs off" where
# the line still works, the panel exits with its usual status (128 + n for a
# signal, 1 for the X server gone), no sanitizer reports anything, and
# nothing started for it is left running. Where the line works, "all off"
# arrives exactly once, within 200 ms of the ending, and the outputs'
# guardian that held the port beside the program is gone within a second.
#
# A row is ENDING/NESTING. ENDING: TERM, INT, HUP (a signal that asks the
# panel to end), display (the X server goes away), SEGV, BUS, ABRT, FPE (a
# crash signal), KILL (kill -9: none of the panel's code runs, its guardian
# switches off), close (the window's close button: WM_DELETE_WINDOW),
# disconnect ("Disconnect", then the close button); make-run is Ctrl-C in the terminal of `make run`; ctl-KILL
# is kill -9 of tessaloom-ctl while it holds output A on. NESTING,
# what is open when it ends:
#   none          nothing but the window, connected with output A on
#   no-contact    "No contact with the Lego Brick" (the box unplugged)
#   send-error    "Send error" from Start on a pulled cable
#   open-failed   "Could not open serial port" (a port that is not there)
#   file-dialog   the sensor window's file dialog of Record...
#   record-error  the sensor window's box for a file it could not create
# Each row gets an X server, a box and a panel of its own; the box's log,
# one line per command, says what arrived. Rows run E2E_JOBS at a time.
#
# usage: endings.sh PANEL BOX RUN_WITH_SIM BUILD_DIR [ROW...]
# Exit status 0 passed, 1 failed, 77 skipped (no Xvfb or xdotool).

set -u

if [ $# -lt 4 ]; then
  echo "usage: $0 PANEL BOX RUN_WITH_SIM BUILD_DIR [ROW...]" >&2
  exit 2
fi
PANEL=$1
BOX=$2
RUN_WITH_SIM=$3
BUILD=$4
CTL=$BUILD/app/cli/tessaloom-ctl
[ -x "$CTL" ] || CTL=$BUILD/cli/tessaloom-ctl
CLOSER=$BUILD/tests/e2e/tessaloom_close_window
shift 4
ROWS=("$@")
if [ ${#ROWS[@]} -eq 0 ]; then
  for ending in TERM INT HUP display; do
    for nesting in none no-contact send-error open-failed file-dialog record-error; do
      ROWS+=("$ending/$nesting")
    done
  done
  ROWS+=(SEGV/none BUS/none ABRT/none FPE/none KILL/none KILL/file-dialog make-run/none)
  ROWS+=(close/none disconnect/none ctl-KILL/none)
fi
TIMEOUT=${E2E_TIMEOUT:-10}
JOBS=${E2E_JOBS:-4}

for tool in Xvfb xdotool setsid; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

here=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-endings.XXXXXX") || exit 1
trap 'exit 130' INT TERM
trap '' PIPE

# alive, stop, start_xvfb, wait_for, fail, start_box, launch, nothing_left;
# a failure ends the row, not the script.
FAIL_GOES_ON=1
. "$(dirname "${BASH_SOURCE[0]}")/x-server.sh"

# --- one row, run in a subshell of its own -------------------------------

pids=()
stop_all() {
  local p
  # Politely first, so that the X server takes its lock file with it.
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do stop "$p"; done
  pids=()
}

failed=0
on_failure() {
  local name
  for name in box.log box.log.err panel.log run.log; do
    [ -s "$dir/$name" ] && { echo "--- $name ---"; tail -n 30 "$dir/$name"; }
  done
  cp -r "$dir" "$here/endings-${row//\//-}" 2>/dev/null
  failed=1
}

xdo() { timeout "$TIMEOUT" xdotool "$@" >/dev/null 2>&1; }
in_log() { grep -q -E "^[0-9]+\.[0-9]{3} $1\$" "$log"; }
window() { xdotool search --onlyvisible --name '^Tessaloom' 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window)" ]; }
titled() { [ -n "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ]; }
# The panel's visible top-level windows: the window, the sensor window, a
# message box, a file dialog.
windows() { xdotool search --onlyvisible --pid "$program" 2>/dev/null | wc -l; }
windows_at_least() { [ "$(windows)" -ge "$1" ]; }
ended() { ! alive "$1"; }
stamp_of() { stamp_in "$log" "$1"; }

# Ends the program as the row asks, with the guardian's pid in guardian
# (where the line works) and, on the box's clock, an upper bound of the
# moment of the ending in ended_at: the box logs a line just before, and
# the time the script took from seeing it to the ending is taken off.
end_it() {
  local how=$1 target=$2 seen
  guardian=
  if [ -n "$line_works" ]; then
    guardian=$(guardian_of "$target")
    [ -n "$guardian" ] || { fail "no outputs' guardian runs beside pid $target"; return 1; }
    tell_box COM4 plug
    WAIT_FOR_STEP=0.005 wait_for "the box's mark" in_log "plugged in already at .*" || return 1
    seen=$(now_ms)
  fi
  case $how in
  display) kill -TERM "$xvfb_pid" ;;
  close) timeout "$TIMEOUT" "$CLOSER" "$(window)" || fail "could not send WM_DELETE_WINDOW" ;;
  disconnect) click $((16 + 55)) $((18 + 11)) ;;
  *) kill -"$how" "$target" ;;
  esac
  [ -n "$line_works" ] && ended_at=$(($(stamp_of "plugged in already at .*") + $(now_ms) - seen))
  return 0
}

# Clicks at a place of the window, which opens at 225,116 (no window manager).
click() {
  timeout "$TIMEOUT" xdotool mousemove --sync $((225 + $1)) $((116 + $2)) click 1
}

# Connects through the window and switches output A on.
connect_and_switch_on() {
  wait_for "the panel's window" has_window || return 1
  click $((16 + 55)) $((18 + 11))
  wait_for "the connection" in_log "E power 7" || return 1
  # The title names the port, as the window manager is told it.
  wait_for "the title to name the port" titled "Tessaloom - COM4" || return 1
  click $((34 + 16)) $((58 + 32 + 24))
  wait_for "A on" in_log "A on"
}

# Opens the sensor window and its file dialog of Record...
open_record_dialog() {
  click $((266 + 55)) $((18 + 11))
  wait_for "the sensor window" titled "Sensors.*" || return 1
  local sensors
  sensors=$(xdotool search --onlyvisible --name '^Sensors' 2>/dev/null | head -n 1)
  xdo windowfocus --sync "$sensors"
  xdo key ctrl+r
  wait_for "the file dialog" titled "Record sensors"
}

# Brings up what the row's nesting asks for, with the panel connected where
# it can be; sets line_works when all off can still reach the box.
bring_up() {
  line_works=1
  case $nesting in
  none) connect_and_switch_on ;;
  no-contact)
    connect_and_switch_on || return 1
    line_works=
    tell_box COM4 unplug
    wait_for "the box to be unplugged" in_log unplugged || return 1
    wait_for "No contact" windows_at_least 2
    ;;
  send-error)
    connect_and_switch_on || return 1
    line_works=
    local unplugged
    unplugged=$(date +%s%N)
    tell_box COM4 unplug
    wait_for "the box to be unplugged" in_log unplugged || return 1
    # Start at once, well within the second of silence that ends the
    # connection: its first write fails.
    click $((393 + 118)) $((58 + 429 + 17))
    wait_for "Send error" windows_at_least 2 || return 1
    local took=$((($(date +%s%N) - unplugged) / 1000000))
    [ "$took" -lt 900 ] || fail "a box came $took ms after the unplug: \"No contact\" rather than \"Send error\"?"
    ;;
  open-failed)
    line_works=
    wait_for "the panel's window" has_window || return 1
    click $((16 + 55)) $((18 + 11))
    wait_for "Could not open serial port" windows_at_least 2
    ;;
  file-dialog)
    connect_and_switch_on || return 1
    open_record_dialog
    ;;
  record-error)
    connect_and_switch_on || return 1
    open_record_dialog || return 1
    local dialog
    dialog=$(xdotool search --onlyvisible --name '^Record sensors$' 2>/dev/null | head -n 1)
    xdo windowfocus --sync "$dialog"
    xdo key ctrl+a
    # No file can be made there, whoever runs the test. (Not under /proc: the
    # dialog reads what it lists, and some of that never ends.)
    xdo type --delay 5 "$HOME/no-such-folder/sensors.csv"
    # The typed path may open the name completer's list, which then takes the
    # first Return; a second one, while the dialog is still there, is the
    # dialog's.
    local _i
    for _i in 1 2 3; do
      xdo key Return
      for _ in $(seq 20); do
        titled "Record sensors" || break 2
        sleep 0.05
      done
    done
    titled "Record sensors" && { fail "the file dialog did not take the name"; return 1; }
    # The window, the sensor window and the box.
    wait_for "the box saying the file could not be made" windows_at_least 3
    ;;
  *)
    fail "no such nesting: $nesting"
    ;;
  esac
}

# The panel against a box; brought to the row's nesting, then ended.
run_alone() {
  local port=COM4
  [ "$nesting" = open-failed ] && port=COM9
  log=$dir/box.log
  start_box COM4 "$log" || return 1
  launch "$dir/panel.log" "$PANEL" --port "$port" || return 1
  pids+=("$program")
  bring_up || return 1

  end_it "$ending" "$program" || return 1
  if [ "$ending" = disconnect ]; then
    # Released by the orderly close, the guardian adds nothing when the
    # window closes after.
    switched_off_once "$log" "$ended_at" "$guardian" || return 1
    # Nothing is left on, and no guardian runs, for the close.
    line_works= end_it close "$program" || return 1
  fi
  wait_for "the panel to end" ended "$launched" || return 1
  local status
  { wait "$launched"; status=$?; } 2>/dev/null
  if [ -n "$line_works" ] && [ "$ending" != disconnect ]; then
    switched_off_once "$log" "$ended_at" "$guardian" || return 1
  fi
  if [ "$ending" = disconnect ]; then
    sleep 0.2
    local count
    count=$(grep -c -E '^[0-9]+\.[0-9]{3} all off$' "$log")
    [ "$count" -eq 1 ] || fail "all off came $count times, Disconnect and the close together"
  fi
  exec {box_in_COM4}>&-
  # Ended as it would have without the handlers: by the signal, or for a
  # crash by the sanitizer's report in a sanitizer build; exit(1) from Qt
  # for the display.
  case $ending in
  display) want=1 ;;
  close | disconnect) want=0 ;;
  *) want=$((128 + $(kill -l "$ending"))) ;;
  esac
  case $ending in
  SEGV | BUS | ABRT | FPE)
    if [ "$status" -ne "$want" ] && grep -q 'Sanitizer' "$dir/panel.log"; then
      want=$status
    fi
    ;;
  *)
    if grep -q -E 'Sanitizer|runtime error:' "$dir/panel.log"; then
      fail "a sanitizer reported: $(grep -m 1 -E 'ERROR|runtime error:' "$dir/panel.log")"
      return 1
    fi
    ;;
  esac
  [ "$status" -eq "$want" ] || fail "the panel ended with status $status, not $want"
}

# make run's script in a session of its own, as a terminal runs it; Ctrl-C
# there sends SIGINT to its whole process group.
run_make_run() {
  mkfifo "$dir/typed"
  # Read and write, so that opening it does not wait for a reader.
  exec {typed}<>"$dir/typed"
  launch "$dir/run.log" setsid "$RUN_WITH_SIM" "$BUILD" <"$dir/typed" || return 1
  local script=$program
  pids+=("$script")
  log=$dir/run.log
  connect_and_switch_on || return 1
  kill -INT -- -"$script"
  wait_for "make run to end" ended "$launched" || return 1
  exec {typed}>&-
  in_log "all off" || fail "the box got no all-off before it was stopped"
}

# tessaloom-ctl holding output A on, killed outright.
run_ctl_kill() {
  log=$dir/box.log
  line_works=1
  start_box COM4 "$log" || return 1
  launch "$dir/ctl.log" "$CTL" --port COM4 on A \; wait 60000 || return 1
  pids+=("$program")
  wait_for "A on" in_log "A on" || return 1
  end_it KILL "$program" || return 1
  wait_for "tessaloom-ctl to end" ended "$launched" || return 1
  switched_off_once "$log" "$ended_at" "$guardian" || return 1
  exec {box_in_COM4}>&-
  want=137
}

run_row() {
  row=$1
  FAIL_CONTEXT=$row
  ending=${row%%/*}
  nesting=${row#*/}
  [ "$nesting" = "$row" ] && nesting=none
  dir=$work/${row//\//-}
  mkdir -p -m 700 "$dir/runtime" "$dir/config" "$dir/home"
  export XDG_RUNTIME_DIR=$dir/runtime XDG_CONFIG_HOME=$dir/config HOME=$dir/home
  export QT_QPA_PLATFORM=xcb
  # What this row leaves running is found by its own mark.
  export TESSALOOM_E2E_MARK="$TESSALOOM_E2E_MARK-${row//\//-}"
  trap stop_all EXIT
  trap 'exit 130' INT TERM
  echo "== $row"
  start_xvfb "$dir/xvfb.log" || return 1
  pids+=("$xvfb_pid")
  if [ "$ending" = make-run ]; then
    run_make_run && echo "   ok ($row): all off, then the box stopped"
  elif [ "$ending" = ctl-KILL ]; then
    run_ctl_kill && echo "   ok ($row): all off once, from the guardian"
  else
    run_alone && echo "   ok ($row): status $want${line_works:+, all off}"
  fi
  [ -n "${E2E_VERBOSE:-}" ] && cat "$log"
  stop_all
  nothing_left
  return $failed
}

# --- the rows, JOBS at a time ------------------------------------------------

running=()
outputs=()
overall=0
# Waits for the oldest row still running and prints what it said.
reap() {
  wait "${running[0]}" || overall=1
  cat "${outputs[0]}"
  running=("${running[@]:1}")
  outputs=("${outputs[@]:1}")
}
stop_rows() {
  local pid
  for pid in "${running[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${running[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap stop_rows EXIT
start=$SECONDS
for row in "${ROWS[@]}"; do
  [ ${#running[@]} -lt "$JOBS" ] || reap
  outputs+=("$work/${row//\//-}.out")
  run_row "$row" </dev/null >"${outputs[-1]}" 2>&1 &
  running+=($!)
done
while [ ${#running[@]} -gt 0 ]; do reap; done
echo "${#ROWS[@]} rows in $((SECONDS - start)) s, $JOBS at a time"
exit $overall
