# Sourced by the end-to-end scripts, the examples' test, the Windows
# program's test and the bench: waiting for a condition, whether a child
# still runs and stopping one, failing, and a simulated box to talk to.
#
# The caller may set:
#   TIMEOUT        the seconds any one wait may take (10)
#   WAIT_FOR_STEP  the seconds between two looks (0.05)
#   FAIL_GOES_ON   set: fail counts in failures and returns 1, for a script
#                  that goes on to its next case; unset: fail ends the script
#   FAIL_STATUS    what fail ends the script with (1)
#   FAIL_CONTEXT   named in fail's line, such as the case that runs
#   on_failure     a function fail calls after its line: the logs to show
#   BOX            the tessaloom-box program, for start_box
TIMEOUT=${TIMEOUT:-10}

# fail MESSAGE: "FAILED: MESSAGE" on standard output, then on_failure.
fail() {
  echo "FAILED${FAIL_CONTEXT:+ ($FAIL_CONTEXT)}: $*"
  declare -F on_failure >/dev/null && on_failure
  if [ -n "${FAIL_GOES_ON:-}" ]; then
    failures=$((${failures:-0} + 1))
    return 1
  fi
  exit "${FAIL_STATUS:-1}"
}

# Whether a child still runs; one that has ended but is not yet reaped has
# not, though kill -0 still finds it.
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# wait_for WHAT COMMAND...: runs COMMAND every WAIT_FOR_STEP seconds until it
# succeeds, or fails with "timed out waiting for WHAT" after TIMEOUT seconds.
wait_for() {
  local what=$1 deadline=$((SECONDS + TIMEOUT))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || {
      fail "timed out waiting for $what"
      return 1
    }
    sleep "${WAIT_FOR_STEP:-0.05}"
  done
}

# Stops one child: politely, then for good.
stop() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 40); do
    alive "$pid" || break
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

# Where a box publishes its port names, as the programs look for them.
runtime_ports() {
  echo "${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}/tessaloom-$(id -u)}/tessaloom/ports"
}

# start_box NAME LOG [OPTION...]: tessaloom-box under the port name NAME,
# its log (standard output) in LOG, its standard error in LOG.err, its
# console read from the pipe LOG.in, whose writing end is open in
# box_in_NAME for tell_box. Its pid goes into box_pid and pids.
# Returns once it has printed its terminal, kept in box_tty, and published
# NAME.
start_box() {
  local name=$1 log=$2
  shift 2
  rm -f "$log.in"
  mkfifo "$log.in" || fail "no pipe for box $name"
  "$BOX" --port "$name" "$@" <"$log.in" >"$log" 2>"$log.err" &
  box_pid=$!
  pids+=("$box_pid")
  eval "exec {box_in_$name}>\"$log.in\""
  box_tty=
  box_published() {
    alive "$box_pid" || fail "box $name ended: $(cat "$log.err")"
    box_tty=$(head -n 1 "$log" 2>/dev/null)
    [[ $box_tty == /dev/* ]] && [ -L "$(runtime_ports)/$name" ]
  }
  wait_for "box $name" box_published
}

# tell_box NAME WORD...: types a line into the console of box NAME.
tell_box() {
  local fd=box_in_$1
  shift
  echo "$*" >&"${!fd}" || fail "could not tell the box: $*"
}
