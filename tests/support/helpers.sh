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

# stamp_in LOG PATTERN: the box's time, in ms, of the last line of its log
# whose text matches PATTERN (an extended regular expression, whole text).
stamp_in() {
  grep -E "^[0-9]+\.[0-9]{3} $2\$" "$1" | tail -n 1 | sed -E 's/^([0-9]+)\.([0-9]{3}) .*/\1\2/; s/^0+([0-9])/\1/'
}

# now_ms: this machine's clock in ms.
now_ms() { date +%s%3N; }

# guardian_of PID: the outputs' guardian that program PID started, if any,
# run as its own program (a fork of the program, where that was not found,
# does not count).
guardian_of() {
  local pid
  for pid in $(pgrep -P "$1" -x tessaloom-guard 2>/dev/null); do
    [[ $(readlink "/proc/$pid/exe") == */libexec/tessaloom/tessaloom-guard ]] && echo "$pid"
  done | head -n 1
}

# switched_off_once LOG ENDED_AT [GUARDIAN]: "all off" reaches the box of LOG
# within 200 ms of ENDED_AT (the box's clock, in ms), and once only after the
# box's last "plugged in already" line, the mark logged just before the
# ending; the guardian GUARDIAN, if given, is gone within a second after.
switched_off_once() {
  local log=$1 ended_at=$2 guardian=${3:-} took count deadline
  all_off_in_log() { grep -q -E '^[0-9]+\.[0-9]{3} all off$' "$log"; }
  wait_for "all off" all_off_in_log || return 1
  took=$(($(stamp_in "$log" "all off") - ended_at))
  [ "$took" -le 200 ] || fail "all off came $took ms after the ending" || return 1
  if [ -n "$guardian" ]; then
    deadline=$(($(now_ms) + 1000))
    while alive "$guardian"; do
      [ "$(now_ms)" -lt "$deadline" ] || {
        fail "the guardian (pid $guardian) still runs a second after all off"
        return 1
      }
      sleep 0.02
    done
  fi
  # Anything sent after the first would have been logged by now.
  sleep 0.2
  count=$(awk '/^[0-9]+\.[0-9]+ plugged in already at / { n = 0 } /^[0-9]+\.[0-9]+ all off$/ { n++ }
    END { print n + 0 }' "$log")
  [ "$count" -eq 1 ] || fail "all off came $count times"
}

# The accessibility bus's launcher (at-spi2-core), where Debian puts it;
# nothing and status 1 without one.
atspi_launcher() {
  local candidate
  for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$candidate" ] && echo "$candidate" && return 0
  done
  return 1
}

# A python3 that imports pyatspi: Debian's python3-pyatspi serves the
# system's python, which a python of the user's own (pyenv, a virtual
# environment) may hide. Nothing and status 1 without one.
pyatspi_python() {
  local candidate
  for candidate in /usr/bin/python3 python3; do
    "$candidate" -c 'import pyatspi' >/dev/null 2>&1 && echo "$candidate" && return 0
  done
  return 1
}
