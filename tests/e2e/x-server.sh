# Sourced by the end-to-end scripts and the bench: a private X server, and
# the program started with a session bus of its own; with the helpers of
# tests/support/helpers.sh (waiting, stopping, failing, a box).

. "$(dirname "${BASH_SOURCE[0]}")/../support/helpers.sh"

# Not the desktop's: a program under test talks to no display and no bus of
# the session that runs the tests; the display is start_xvfb's.
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
unset DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_PID DBUS_SESSION_BUS_WINDOWID AT_SPI_BUS_ADDRESS
# Every process started from here carries this mark, so that whatever is
# left running afterwards can be found, however it was started (a bus
# launched by Qt or libdbus, a service the bus started, a stray program).
export TESSALOOM_E2E_MARK="$$-${RANDOM}-${SECONDS}"
# own: each program gets a session bus of its own (dbus-run-session), which
# ends with it; none: no bus at all. Without dbus-run-session, none.
E2E_BUS=${E2E_BUS:-own}
command -v dbus-run-session >/dev/null 2>&1 || E2E_BUS=none

# Whether display n belongs to a running server. A lock whose process has
# gone (a server that was killed) is stale: Xvfb replaces it and its socket.
display_taken() {
  local lock=/tmp/.X$1-lock pid
  if [ -e "$lock" ]; then
    pid=$(tr -d ' \n' 2>/dev/null <"$lock")
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
    return
  fi
  [ -e "/tmp/.X11-unix/X$1" ]
}

# start_xvfb LOG: a display of our own, exported as DISPLAY, its server's pid
# in xvfb_pid. Given its number, Xvfb holds the display's lock file, which
# other X servers and xvfb-run respect (with -displayfd it takes none, and a
# later "Xvfb :N" could take the number from under us). -noreset keeps the
# server from starting over, and refusing clients meanwhile, each time its
# last client leaves.
# XVFB_DISPLAYS="FIRST LAST" keeps it to those numbers, for a machine shared
# by others who keep to theirs.
start_xvfb() {
  local log=$1 first=$((100 + ($$ + RANDOM) % 400)) n last
  last=$((first + 40))
  [ -z "${XVFB_DISPLAYS:-}" ] || read -r first last <<<"$XVFB_DISPLAYS"
  for n in $(seq "$first" "$last"); do
    display_taken "$n" && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset >"$log" 2>&1 &
    xvfb_pid=$!
    local deadline=$((SECONDS + TIMEOUT))
    while alive "$xvfb_pid"; do
      # Ours once it holds the lock, ready once it takes a client.
      if [ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock")" = "$xvfb_pid" ] &&
        DISPLAY=":$n" timeout 5 xdotool getmouselocation >/dev/null 2>&1; then
        export DISPLAY=":$n"
        return 0
      fi
      [ "$SECONDS" -lt "$deadline" ] || {
        fail "Xvfb :$n did not get ready: $(cat "$log")"
        return 1
      }
      sleep 0.05
    done
    wait "$xvfb_pid" 2>/dev/null # taken meanwhile: on to the next number
    xvfb_pid=
  done
  fail "no free display from :$first on: $(cat "$log")"
}

# launch LOG COMMAND...: starts COMMAND in the background, its output in LOG,
# its input this shell's, with a session bus of its own that ends with it
# (dbus-run-session), or with none (E2E_BUS=none). Without either, Qt would
# start a bus of its own (dbus-launch --autolaunch) that outlives the test.
# Sets launched, the child to wait for (its status is COMMAND's: 128 + n for
# a signal), and program, COMMAND's own pid, the one to signal.
launch() {
  local log=$1 pidfile
  shift
  pidfile=$(mktemp "${TMPDIR:-/tmp}/tessaloom-e2e-pid.XXXXXX") || return 1
  # The shell execs COMMAND in its place, so the pid it writes is COMMAND's.
  if [ "$E2E_BUS" = own ]; then
    dbus-run-session -- sh -c 'echo $$ >"$0" && exec "$@"' "$pidfile" "$@" <&0 >"$log" 2>&1 &
  else
    DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/tessaloom-e2e-no-bus" \
      sh -c 'echo $$ >"$0" && exec "$@"' "$pidfile" "$@" <&0 >"$log" 2>&1 &
  fi
  launched=$!
  program=
  local deadline=$((SECONDS + TIMEOUT))
  until [ -s "$pidfile" ] && program=$(cat "$pidfile") && [ -n "$program" ]; do
    if ! alive "$launched" || [ "$SECONDS" -ge "$deadline" ]; then
      rm -f "$pidfile"
      fail "could not start $*: $(tail -n 5 "$log" 2>/dev/null)"
      return 1
    fi
    sleep 0.02
  done
  rm -f "$pidfile"
}

# left_running: the processes started from here (under this mark) that
# still run, one "pid command line" a line; this shell and the shells it
# runs in aside.
left_running() {
  local p pid ours=" " up=$BASHPID stat
  while [ -n "$up" ] && [ "$up" -gt 1 ]; do
    ours="$ours$up "
    stat=$(cat "/proc/$up/stat" 2>/dev/null) || break
    stat=${stat##*) }
    up=$(echo "$stat" | cut -d' ' -f2)
  done
  for p in /proc/[0-9]*; do
    pid=${p#/proc/}
    case $ours in *" $pid "*) continue ;; esac
    # A zombie's environment reads empty.
    grep -q -z -x "TESSALOOM_E2E_MARK=$TESSALOOM_E2E_MARK" "$p/environ" 2>/dev/null || continue
    echo "$pid $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)"
  done
}

# nothing_left: fails, naming them, if processes started from this script
# still run a moment after everything was stopped; then stops them.
nothing_left() {
  local left deadline=$((SECONDS + 3))
  until left=$(left_running) && [ -z "$left" ]; do
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.1
  done
  [ -z "$left" ] && return 0
  local pid
  while read -r pid _; do kill -KILL "$pid" 2>/dev/null; done <<<"$left"
  fail "left running: $(echo "$left" | tr '\n' ';')"
}
