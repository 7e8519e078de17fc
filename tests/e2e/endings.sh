#!/usr/bin/env bash
# However the panel ends while connected with an output on, the box receives
# "all outputs off": a signal that asks it to end (SIGTERM, SIGINT, SIGHUP),
# the X server going away, a crash signal, and Ctrl-C in the terminal of
# `make run`. Each ending gets an X server, a box and a panel of its own; the
# box's log, one line per command, says what arrived.
#
# usage: endings.sh PANEL BOX RUN_WITH_SIM BUILD_DIR [ENDING...]
# Exit status 0 passed, 1 failed, 77 skipped (no Xvfb or xdotool).

set -u

if [ $# -lt 4 ]; then
  echo "usage: $0 PANEL BOX RUN_WITH_SIM BUILD_DIR [ENDING...]" >&2
  exit 2
fi
PANEL=$1
BOX=$2
RUN_WITH_SIM=$3
BUILD=$4
shift 4
ENDINGS=("$@")
[ ${#ENDINGS[@]} -gt 0 ] || ENDINGS=(TERM INT HUP display SEGV BUS ABRT FPE make-run)
TIMEOUT=${E2E_TIMEOUT:-10}

for tool in Xvfb xdotool setsid; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
here=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-endings.XXXXXX") || exit 1
pids=()
stop_all() {
  local p
  # Politely first, so that the X server takes its lock file with it.
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do
    for _ in $(seq 40); do
      alive "$p" || break
      sleep 0.05
    done
    { kill -KILL "$p"; wait "$p"; } 2>/dev/null
  done
  pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
trap '' PIPE

failed=0
fail() {
  echo "FAILED ($ending): $*"
  for name in box.log panel.log run.log; do
    [ -s "$dir/$name" ] && { echo "--- $name ---"; tail -n 30 "$dir/$name"; }
  done
  cp -r "$dir" "$here/endings-$ending" 2>/dev/null
  failed=1
  return 1
}

# alive, start_xvfb
. "$(dirname "${BASH_SOURCE[0]}")/x-server.sh"

# Polls a command until it succeeds, for at most TIMEOUT seconds.
wait_for() {
  local what=$1 deadline=$((SECONDS + TIMEOUT))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || { fail "timed out waiting for $what"; return 1; }
    sleep 0.05
  done
}

in_log() { grep -q -E "^[0-9]+\.[0-9]{3} $1\$" "$log"; }
window() { xdotool search --onlyvisible --name '^Tessaloom' 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window)" ]; }
titled() { [ -n "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ]; }
ended() { ! alive "$1"; }

# Connects through the window at 225,116 and switches output A on.
connect_and_switch_on() {
  wait_for "the panel's window" has_window || return 1
  timeout "$TIMEOUT" xdotool mousemove --sync $((225 + 16 + 55)) $((116 + 18 + 11)) click 1
  wait_for "the connection" in_log "E power 7" || return 1
  # The title names the port, as the window manager is told it.
  wait_for "the title to name the port" titled "Tessaloom - COM4" || return 1
  timeout "$TIMEOUT" xdotool mousemove --sync $((225 + 34 + 16)) $((116 + 58 + 32 + 24)) click 1
  wait_for "A on" in_log "A on"
}

# The panel on its own against a box; ends it the given way.
run_alone() {
  mkfifo "$dir/box.in"
  "$BOX" --port COM4 <"$dir/box.in" >"$dir/box.log" 2>&1 &
  local box=$!
  pids+=("$box")
  exec {box_in}>"$dir/box.in"
  log=$dir/box.log
  wait_for "the box" test -L "$XDG_RUNTIME_DIR/tessaloom/ports/COM4" || return 1
  "$PANEL" >"$dir/panel.log" 2>&1 &
  local panel=$!
  pids+=("$panel")
  connect_and_switch_on || return 1

  case $ending in
  display) kill -TERM "$xvfb_pid" ;;
  *) kill -"$ending" "$panel" ;;
  esac
  wait_for "the panel to end" ended "$panel" || return 1
  local status
  { wait "$panel"; status=$?; } 2>/dev/null
  exec {box_in}>&-
  wait_for "all off" in_log "all off" || return 1
  # Ended as it would have without the handlers: by the signal, or for a
  # crash by the sanitizer's report in a sanitizer build; exit(1) from Qt
  # for the display.
  local want
  case $ending in
  display) want=1 ;;
  *) want=$((128 + $(kill -l "$ending"))) ;;
  esac
  case $ending in
  SEGV | BUS | ABRT | FPE)
    if [ "$status" -ne "$want" ] && grep -q 'Sanitizer' "$dir/panel.log"; then
      want=$status
    fi
    ;;
  esac
  [ "$status" -eq "$want" ] || fail "the panel ended with status $status, not $want"
}

# make run's script in a session of its own, as a terminal runs it; Ctrl-C
# there sends SIGINT to its whole process group.
run_make_run() {
  mkfifo "$dir/typed"
  setsid "$RUN_WITH_SIM" "$BUILD" <"$dir/typed" >"$dir/run.log" 2>&1 &
  local script=$!
  pids+=("$script")
  exec {typed}>"$dir/typed"
  log=$dir/run.log
  connect_and_switch_on || return 1
  kill -INT -- -"$script"
  wait_for "make run to end" ended "$script" || return 1
  exec {typed}>&-
  in_log "all off" || fail "the box got no all-off before it was stopped"
  local left p
  for p in $(pgrep -s "$script"); do
    alive "$p" && left="$left $(tr '\0' ' ' <"/proc/$p/cmdline")"
  done
  [ -z "${left:-}" ] || fail "left running:$left"
}

for ending in "${ENDINGS[@]}"; do
  echo "== $ending"
  dir=$work/$ending
  mkdir -p -m 700 "$dir/runtime" "$dir/config"
  export XDG_RUNTIME_DIR=$dir/runtime XDG_CONFIG_HOME=$dir/config QT_QPA_PLATFORM=xcb
  start_xvfb "$dir/xvfb.log" || continue
  pids+=("$xvfb_pid")
  if [ "$ending" = make-run ]; then
    run_make_run && echo "   ok: all off, then the box stopped"
  else
    run_alone && echo "   ok: all off"
  fi
  [ -n "${E2E_VERBOSE:-}" ] && cat "$log"
  stop_all
  unset DISPLAY
done
exit $failed
