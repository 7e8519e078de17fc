#!/usr/bin/env bash
# The Windows installer and window under Wine, beside the Linux window: the
# installer installs silently into a fresh Wine prefix, the installed
# tessaloom.exe starts on a private X server with a window manager (openbox)
# and connects to the simulator mapped as COM5, and a table of clicks and keys
# must send the box the same commands as the Linux window's (each side with a
# fresh simulator; the box's log says what it received). A screenshot of each
# window right after connecting must show every picture control within two
# pixels of the other's (and so of Main.ui's places); the uninstaller must
# remove what the installer put there.
#
# usage: panel-wine.sh
# Environment: SETUP_EXE (Tessaloom-Setup-<version>.exe), SETUP_STAGE (the
# folder it was made from), WINE_RUN (tests/win32/wine-run.sh), BOX,
# LINUX_PANEL, CLOSER and LAYOUT (the Linux build's tessaloom-box, tessaloom,
# tessaloom_close_window and tessaloom_screen_layout), MAIN_UI (panel/Main.ui).
# The screenshots stay in the working directory: panel-wine-linux.png,
# panel-wine-windows.png.
# Exit status 0 passed, 1 failed, 77 skipped (Xvfb, xdotool, xprop or openbox
# missing). E2E_TIMEOUT sets the seconds that any one wait may take (default 20).

set -u
for name in SETUP_EXE SETUP_STAGE WINE_RUN BOX LINUX_PANEL CLOSER LAYOUT MAIN_UI; do
  [ -n "${!name:-}" ] || { echo "panel-wine.sh: $name is not set" >&2; exit 2; }
done
for program in "$BOX" "$LINUX_PANEL" "$CLOSER" "$LAYOUT"; do
  [ -x "$program" ] || {
    echo "panel-wine.sh: $program is missing: build the Linux tree first (cmake --build --preset default)" >&2
    exit 1
  }
done
[ -f "$SETUP_EXE" ] || {
  echo "panel-wine.sh: $SETUP_EXE is missing: make windows builds it" >&2
  exit 1
}
for tool in Xvfb xdotool xprop openbox wine; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
TIMEOUT=${E2E_TIMEOUT:-20}
here=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-panel-wine.XXXXXX") || exit 1
prefix=$work/prefix
xvfb_pid= wm_pid= box_pid= box_in_COM5= panel_pid= panel_run= side=

# alive, stop, fail, wait_for, start_box, tell_box (tests/support/helpers.sh);
# start_xvfb, launch, nothing_left; the window's input and the box's log.
# Windows get the keyboard through openbox (E2E_WM).
E2E_BUS=none E2E_WM=openbox
. "$(dirname "${BASH_SOURCE[0]}")/../e2e/x-server.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../e2e/panel-input.sh"

cleanup() {
  [ -n "$box_in_COM5" ] && eval "exec {box_in_COM5}>&-"
  stop "$panel_pid"
  [ -n "$panel_run" ] && wait "$panel_run" 2>/dev/null
  stop "$box_pid"
  [ -d "$prefix" ] && "$(dirname "$WINE_RUN")/wine-stop.sh" "$prefix"
  stop "$wm_pid"
  stop "$xvfb_pid"
  for f in "$work"/*.box "$work"/*.log; do
    [ -f "$f" ] && cp "$f" "$here/panel-wine-$(basename "$f")"
  done
  rm -rf "$work"
  nothing_left
}
trap cleanup EXIT
trap 'exit 130' INT TERM
trap '' PIPE

# fail (tests/support/helpers.sh) names the side and shows its box's log.
FAIL_CONTEXT=
on_failure() {
  if [ -s "$work/$side.box" ]; then
    echo "--- the box's log (last 30 lines) ---"
    tail -n 30 "$work/$side.box"
  fi
  [ -n "${DISPLAY:-}" ] && [ -n "${WINDOW:-}" ] &&
    "$LAYOUT" shot "$WINDOW" "$here/panel-wine-failure.png" 2>/dev/null &&
    echo "screenshot: $here/panel-wine-failure.png"
}

# ---------------------------------------------------------------------------
# The box, one fresh simulator per side, published as COM5 (the Linux window
# finds it by that name, Wine through the prefix's dosdevices/com5).

box_up() {
  box_log=$work/$side.box
  start_box COM5 "$box_log"
  ln -sfn "$box_tty" "$prefix/dosdevices/com5"
  seen=0
}

box_down() {
  tell_box COM5 quit
  eval "exec {box_in_COM5}>&-"
  box_in_COM5=
  wait "$box_pid" 2>/dev/null
  box_pid=
}

# The actions the table names, at the layout's places (panel-input.sh).
act() {
  case $1 in
  connect) click_connect ;;
  start) click_start ;;
  lock) click_lock ;;
  onoff) click_onoff "$2" ;;
  direction) click_direction "$2" ;;
  # From the thumb at 7 to the bottom.
  drag-down)
    press_at "$(slider_x "$2")" "$SLIDER_AT_7"
    drag_to "$(slider_x "$2")" $((SLIDER_TOP + SLIDER_HEIGHT - 1))
    release
    ;;
  # High above a thumb that stands lower: one step up.
  track-up) click_at "$(slider_x "$2")" $((SLIDER_TOP + 24)) ;;
  # The thumb at 7: the slider takes the focus and stays.
  focus-slider) click_at "$(slider_x "$2")" "$SLIDER_AT_7" ;;
  key) keys "$2" ;;
  box) tell_box COM5 "$2" ;;
  sensors)
    click_at $((266 + 55)) $((18 + 11))
    wait_for "the sensor window" has_sensor_window
    ;;
  record) record ;;
  stop-recording) stop_recording ;;
  close-sensors)
    timeout "$TIMEOUT" "$CLOSER" "$(sensor_windows)" || fail "could not close the sensor window"
    wait_for "the sensor window to close" no_sensor_window
    ;;
  close-message) close_message_box ;;
  close) timeout "$TIMEOUT" "$CLOSER" "$WINDOW" || fail "could not close the window" ;;
  *) fail "no action $1" ;;
  esac
}

titled_windows() { xdotool search --onlyvisible --name '^Tessaloom$' 2>/dev/null; }
message_box() { titled_windows | grep -v -x "$WINDOW"; }
has_message_box() { [ -n "$(message_box)" ]; }
no_message_box() { ! has_message_box; }
close_message_box() {
  wait_for "the message box" has_message_box
  focus_window "$(message_box | head -n 1)"
  xdo key Return
  wait_for "Enter to close the message box" no_message_box
}

# This side's file typed into the dialog (Wine's own on Windows, as a path
# on Wine's Z: drive).
record() {
  recording=$work/$side.csv
  local typed=$recording
  [ "$side" = windows ] && typed="Z:${recording//\//\\}"
  record_into "$(sensor_windows)" "$typed"
}
# Two seconds on, Ctrl+R again: the file has its header and the frames.
stop_recording() {
  sleep 2
  focus_window "$(sensor_windows)"
  xdo key ctrl+r
  recorded() { [ -s "$recording" ] && [ "$(wc -l <"$recording")" -ge 6 ]; }
  wait_for "a recording of 5 frames or more in $recording" recorded
  [ "$(head -n 1 "$recording" | tr -d '\r')" = "$(recording_header)" ] ||
    fail "the recording's header is $(head -n 1 "$recording")"
  local lines
  lines=$(wc -l <"$recording")
  recorded_frames=$((lines - 1))
  sleep 0.5
  [ "$(wc -l <"$recording")" -eq "$lines" ] || fail "the recording went on after Stop recording"
  [ -z "$(tail -n +2 "$recording" | tr -d '\r' | awk -F, 'NF != 34')" ] ||
    fail "a recorded line has not 34 fields"
}

STARTUP="A direction 0 // A power 8 // B direction 1 // B power 6 // C direction 0 // C power 5 // D direction 0 // D power 4 // E direction 1 // E power 7"
# Row | actions, ";" between them | the lines the box then logs, " // " between
# them, nothing for none. A row whose actions send nothing is shown to have
# sent nothing by the next row's lines. The channel controls take clicks only
# once connected, so a connect ends its row.
ROWS="
Connect           | connect                        | host opened the port // greeting, answered; streaming // $STARTUP
SwitchOn          | onoff C                        | C on
SwitchOff         | onoff C                        | C off
SwitchBySpace     | key space                      | C on
DirectionOff      | direction B                    | B direction 0
DirectionOn       | direction A                    | A direction 1
SliderDrag        | drag-down H                    | H power 1
SliderTrack       | track-up D                     | D power 5
SliderKeyDown     | focus-slider A; key Down       | A power 7
SliderKeyHome     | key Home                       | A power 1
SliderKeyEnd      | key End                        | A power 8
Start             | start                          | A on // B on // C on // D on // E on
Stop              | start                          | A off // B off // C off // D off // E off
LockedControls    | lock; onoff G; drag-down B; start | A on // B on // C on // D on // E on
LockedStop        | start                          | A off // B off // C off // D off // E off
Unlocked          | lock; onoff G                  | G on
Recording         | sensors; record; stop-recording; close-sensors |
SensorsSentNothing | onoff G                       | G off
LostContact       | box pause                      | stream paused // all off // host closed the port
Resumed           | close-message; box resume      | stream resumed
Reconnect         | connect                        | host opened the port // greeting, answered; streaming // $STARTUP
DisconnectAllOff  | onoff F; connect               | F on // all off // host closed the port
ConnectAgain      | connect                        | host opened the port // greeting, answered; streaming // $STARTUP
CloseConnected    | onoff A; close                 | A on // all off // host closed the port
"

trim() { sed -E 's/^ +//; s/ +$//' <<<"$1"; }

declare -A outcome
# run_side SIDE COMMAND...: the table against one window.
run_side() {
  side=$1 FAIL_CONTEXT=$1
  shift
  box_up
  launch "$work/$side.log" "$@" </dev/null || exit 1
  panel_pid=$program panel_run=$launched
  one_window() {
    alive "$panel_pid" || fail "the window's program ended at start: $(tail -n 5 "$work/$side.log")"
    [ "$(titled_windows | wc -l)" -eq 1 ]
  }
  wait_for "the window" one_window
  WINDOW=$(titled_windows)
  # The window manager may still be placing it.
  sleep 1
  local width height
  read -r WIN_X WIN_Y width height <<<"$("$LAYOUT" place "$WINDOW")"
  [ "${width}x$height" = 1024x575 ] || fail "the window's inside is ${width}x$height, not 1024x575"
  echo "== $side: window at $WIN_X,$WIN_Y, 1024x575"
  local name actions lines action
  while IFS='|' read -r name actions lines; do
    name=$(trim "$name")
    [ -n "$name" ] || continue
    IFS=';' read -r -a steps <<<"$actions"
    for action in "${steps[@]}"; do
      # shellcheck disable=SC2086 # an action is its words
      act $(trim "$action")
    done
    local -a want=()
    if [ -n "$(trim "$lines")" ]; then
      mapfile -t want < <(sed 's# // #\n#g' <<<"$(trim "$lines")")
    fi
    [ "${#want[@]}" -gt 0 ] && expect "$name" "${want[@]}"
    outcome[$side.$name]="${#want[@]} lines"
    [ "$name" = Recording ] && outcome[$side.$name]="$recorded_frames frames"
    if [ "$name" = Connect ]; then
      sleep 0.5
      "$LAYOUT" shot "$WINDOW" "$work/$side.png" || fail "no screenshot of the window"
    fi
  done <<<"$ROWS"
  panel_gone() { ! alive "$panel_pid"; }
  wait_for "the window's program to exit" panel_gone
  wait "$panel_run"
  local status=$?
  panel_pid= panel_run=
  [ "$status" -eq 0 ] || fail "the program exited with status $status"
  sleep 0.3
  local extra
  extra=$(box_lines | tail -n +$((seen + 1)))
  [ -z "$extra" ] || fail "the box received more after the window closed: $extra"
  box_down
  box_lines >"$work/$side.lines"
}

# ---------------------------------------------------------------------------
side=setup FAIL_CONTEXT=setup
mkdir -m 700 "$work/runtime" "$work/config" || fail "no private directories"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
start_xvfb "$work/xvfb.log"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for "the window manager" wm_ready
echo "== display $DISPLAY with openbox"

started=$SECONDS
"$WINE_RUN" "$prefix" --prepare || fail "could not make a Wine prefix"
echo "== a fresh Wine prefix in $((SECONDS - started)) s"
started=$SECONDS
"$WINE_RUN" "$prefix" "$SETUP_EXE" /S >"$work/setup.log" 2>&1 || fail "the installer failed: $(cat "$work/setup.log")"
installed="$prefix/drive_c/Program Files/Tessaloom"
menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tessaloom"
want_files=$( (cd "$SETUP_STAGE" && find . -type f; echo ./Uninstall.exe) | sort)
got_files=$(cd "$installed" 2>/dev/null && find . -type f | sort)
[ "$got_files" = "$want_files" ] || {
  diff <(echo "$want_files") <(echo "$got_files")
  fail "the installed files are not the installer's"
}
[ -f "$menu/Tessaloom.lnk" ] && [ -f "$menu/Uninstall Tessaloom.lnk" ] ||
  fail "no Start-menu entries in $menu"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessaloom'
"$WINE_RUN" "$prefix" reg query "$uninstall_key" /v UninstallString >"$work/reg.log" 2>&1 ||
  fail "no uninstall entry in the registry: $(cat "$work/reg.log")"
# The command-line program beside the window runs from there as well.
version=$(basename "$SETUP_EXE" .exe)
version=${version#Tessaloom-Setup-}
ctl_says=$("$WINE_RUN" "$prefix" "C:\\Program Files\\Tessaloom\\tessaloom-ctl.exe" --version 2>&1 | tr -d '\r')
[[ $ctl_says == *"$version"* ]] || fail "the installed tessaloom-ctl.exe --version says: $ctl_says"
outcome[setup.Install]="$(echo "$want_files" | wc -l) files, 2 Start-menu entries, uninstall entry"
echo "== installed silently in $((SECONDS - started)) s: $(echo "$want_files" | wc -l) files, the Start menu and the uninstall entry"

run_side linux "$LINUX_PANEL" --port COM5
# The Wine program, started as Windows starts it from the Start menu's link.
run_side windows "$WINE_RUN" "$prefix" "C:\\Program Files\\Tessaloom\\tessaloom.exe" --port COM5
diff -u --label Linux --label Windows "$work/linux.lines" "$work/windows.lines" ||
  fail "the box's logs differ"
side=compare FAIL_CONTEXT=compare

echo "== the pictures' places under Wine against Linux"
cp "$work/linux.png" "$here/panel-wine-linux.png"
cp "$work/windows.png" "$here/panel-wine-windows.png"
"$LAYOUT" compare "$MAIN_UI" "$work/linux.png" "$work/windows.png" || fail "the window's layout differs under Wine"
# The comparison sees a control three pixels out of place.
"$LAYOUT" compare "$MAIN_UI" "$work/linux.png" "$work/windows.png" --shift 3,0 >/dev/null &&
  fail "the layout comparison missed a window moved by 3 pixels"

side=uninstall FAIL_CONTEXT=uninstall
started=$SECONDS
"$WINE_RUN" "$prefix" "C:\\Program Files\\Tessaloom\\Uninstall.exe" /S >"$work/uninstall.log" 2>&1 ||
  fail "the uninstaller failed: $(cat "$work/uninstall.log")"
# It runs from a copy of itself, which ends once it has removed everything.
removed() { [ ! -e "$installed" ] && [ ! -e "$menu" ]; }
wait_for "the uninstaller to remove $installed and the Start menu's folder" removed
"$WINE_RUN" "$prefix" reg query "$uninstall_key" >/dev/null 2>&1 &&
  fail "the uninstall entry is still in the registry"
outcome[uninstall.Uninstall]="folder, Start menu and registry entry gone"
echo "== uninstalled in $((SECONDS - started)) s"

echo
echo "Row: what the box received (lines of its log), the same on both sides"
printf '%-18s %-14s %-14s\n' Row Linux Windows
printf '%-18s %-14s %-14s\n' Install - "${outcome[setup.Install]}"
while IFS='|' read -r name _; do
  name=$(trim "$name")
  [ -n "$name" ] || continue
  printf '%-18s %-14s %-14s\n' "$name" "${outcome[linux.$name]}" "${outcome[windows.$name]}"
done <<<"$ROWS"
printf '%-18s %-14s %-14s\n' Uninstall - "${outcome[uninstall.Uninstall]}"
echo "PASSED in $SECONDS s"
