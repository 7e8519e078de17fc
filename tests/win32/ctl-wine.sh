#!/bin/bash
# ctl-wine.sh CASE: runs tessaloom-ctl.exe under Wine against the (Linux)
# simulator, on a COM port of the Wine prefix mapped to the simulator's
# pseudo-terminal, and the Linux tessaloom-ctl the same way, and passes when
# both leave the same lines in the box's log (time stamps aside), end with the
# same exit status and say the same (line ends aside).
#
# Environment: CTL_EXE (the .exe), WINE_RUN and WINE_PREFIX (tests/win32/
# wine-run.sh and its prefix), BOX and LINUX_CTL (the Linux build's
# tessaloom-box and tessaloom-ctl), COM (a port number of this case's own, so
# that cases run side by side in one prefix).
set -u
case_name=${1:?usage: ctl-wine.sh CASE}
for name in CTL_EXE WINE_RUN WINE_PREFIX BOX LINUX_CTL COM; do
  [ -n "${!name:-}" ] || { echo "ctl-wine.sh: $name is not set" >&2; exit 2; }
done
for program in "$BOX" "$LINUX_CTL"; do
  if [ ! -x "$program" ]; then
    echo "ctl-wine.sh: $program is missing: build the Linux tree first (cmake --build --preset default)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-wine.XXXXXX")
box_pid=
ctl_pid=
cleanup() {
  [ -n "$ctl_pid" ] && kill "$ctl_pid" 2>/dev/null && wait "$ctl_pid" 2>/dev/null
  [ -n "$box_pid" ] && kill "$box_pid" 2>/dev/null && wait "$box_pid" 2>/dev/null
  rm -f "$WINE_PREFIX/dosdevices/com$COM"
  rm -rf "$work"
}
trap cleanup EXIT
# Stopped by CTest's time-out: the box and the program go too.
trap 'exit 1' TERM INT HUP
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
port=COM$COM
# fail, wait_for, start_box, tell_box; a wait that times out is this side's
# status, not the end of the script.
FAIL_GOES_ON=1
. "$(dirname "${BASH_SOURCE[0]}")/../support/helpers.sh"

# box_up ARGS...: a fresh simulator on its own terminal (start_box), its
# log in $side.box; maps the Wine port to its terminal.
box_up() {
  start_box "$port" "$work/$side.box" --fast "$@" || exit 1
  ln -sfn "$box_tty" "$WINE_PREFIX/dosdevices/com$COM"
}

stop_box() {
  # Until the host has closed the port, so that the log is whole.
  for _ in $(seq 100); do
    grep -q "host closed the port" "$work/$side.box" && break
    sleep 0.05
  done
  tell_box "$port" quit
  eval "exec {box_in_$port}>&-"
  wait "$box_pid" 2>/dev/null
  box_pid=
}

# box_saw TEXT: the box's log holds TEXT.
box_saw() { grep -q "$1" "$work/$side.box"; }

# ctl ARGS...: this side's program, in the background, its pid in ctl_pid.
ctl() {
  if [ "$side" = windows ]; then
    "$WINE_RUN" "$WINE_PREFIX" "$CTL_EXE" "$@" &
  else
    "$LINUX_CTL" "$@" &
  fi
  ctl_pid=$!
}

# The case itself, once per side; it leaves the exit status in status.
run_case() {
  case "$case_name" in
  Commands)
    box_up
    ctl --port "$port" on A \; power A 3 \; left B C \; on B C \; wait 300 \; off A \; alloff \; right C
    wait "$ctl_pid"; status=$?; ctl_pid=
    ;;
  Script)
    # Written on Windows: CRLF line ends, a comment, a blank line.
    box_up
    printf '# lamps\r\non B C\r\n\r\npower C 2   # dim\r\nwait 100\r\n' >"$work/script.txt"
    ctl --port "$port" run - \; off B <"$work/script.txt"
    wait "$ctl_pid"; status=$?; ctl_pid=
    ;;
  Watch)
    box_up
    ctl --port "$port" --csv watch --seconds 1 >"$work/$side.watch"
    wait "$ctl_pid"; status=$?; ctl_pid=
    # The values move with time; the header and the field counts do not.
    head -n1 "$work/$side.watch" | tr -d '\r' >"$work/$side.out"
    local frames
    frames=$(tail -n +2 "$work/$side.watch" | grep -c .)
    [ "$frames" -ge 5 ] || { echo "$side: only $frames frames in a second" >&2; status=99; }
    tail -n +2 "$work/$side.watch" | tr -d '\r' | awk -F, '{print NF}' | sort -u >>"$work/$side.out"
    ;;
  BadScriptFile)
    # A script read from its file, as typed (Wine finds /tmp on its Z:
    # drive); its fourth line is wrong, so nothing is sent.
    box_up
    printf 'on A\r\nwait 100\r\n\r\npower A 9\r\noff A\r\n' >"$work/bad.txt"
    ctl --port "$port" on B \; run "$work/bad.txt"
    wait "$ctl_pid"; status=$?; ctl_pid=
    echo "host closed the port" >>"$work/$side.box"
    ;;
  WatchJson)
    # The first frame's readings, flags, phases and counts, all of which the
    # simulator starts from the same values; the time stamp aside.
    box_up
    ctl --port "$port" --json watch --seconds 1 >"$work/$side.watch"
    wait "$ctl_pid"; status=$?; ctl_pid=
    head -n1 "$work/$side.watch" | tr -d '\r' | sed 's/"ms":[0-9]*,//' >"$work/$side.out"
    grep -q '"values":\[200,' "$work/$side.out" || { echo "$side: no first frame" >&2; status=97; }
    ;;
  ReaderGone)
    # watch | head: the program ends as one killed by SIGPIPE, without a word.
    box_up
    ctl --port "$port" on A \; watch > >(head -c 100 >/dev/null)
    wait "$ctl_pid"; status=$?; ctl_pid=
    ;;
  Usage)
    box_up
    ctl --port "$port" on A \; power A 9
    wait "$ctl_pid"; status=$?; ctl_pid=
    # Refused before the port is opened: nothing for the box to close.
    echo "host closed the port" >>"$work/$side.box"
    ;;
  NoAnswer)
    box_up --silent
    ctl --port "$port" on A
    wait "$ctl_pid"; status=$?; ctl_pid=
    ;;
  ContactLost)
    box_up
    ctl --port "$port" on A \; wait 20000
    wait_for "\"A on\" in the box's log" box_saw "A on" || status=98
    tell_box "$port" pause
    wait "$ctl_pid"; status=$?; ctl_pid=
    ;;
  Unplugged)
    box_up
    ctl --port "$port" on A \; wait 20000
    wait_for "\"A on\" in the box's log" box_saw "A on" || status=98
    tell_box "$port" unplug
    wait "$ctl_pid"; status=$?; ctl_pid=
    # The box has no host to close the port after an unplug.
    echo "host closed the port" >>"$work/$side.box"
    ;;
  UntilTimedOut)
    box_up
    ctl --port "$port" until 1 '>' 1000 --timeout 300 \; on C
    wait "$ctl_pid"; status=$?; ctl_pid=
    ;;
  CtrlC)
    box_up
    ctl --port "$port" on A \; watch >"$work/$side.watch"
    wait_for "\"A on\" in the box's log" box_saw "A on" || status=98
    sleep 0.5
    kill -INT "$ctl_pid"
    wait "$ctl_pid"; status=$?; ctl_pid=
    # The frames differ with time; that there were some does not.
    [ -s "$work/$side.watch" ] && echo "frames watched" >"$work/$side.out"
    ;;
  *)
    echo "ctl-wine.sh: no case $case_name" >&2
    exit 2
    ;;
  esac
  stop_box
}

declare -A result
for side in linux windows; do
  status=
  run_case >"$work/$side.stdout" 2>"$work/$side.stderr"
  result[$side]=$status
  # The log without its time stamps and the terminal's path.
  tail -n +2 "$work/$side.box" | sed 's/^[0-9.]* //' >"$work/$side.log"
  # Line ends aside, the device a port name led to (a Linux alias,
  # \\.\COMn), a reading that moves with time, and whether a watch of the
  # box at --fast outran its reader on a loaded machine and dropped lines.
  tr -d '\r' <"$work/$side.stderr" |
    sed -e 's/"\(COM[0-9]*\)" ([^)]*)/"\1"/g' -e 's/reads [0-9]*/reads N/g' \
      -e '/^tessaloom-ctl: standard output \(is not read fast enough\|fell behind\)/d' \
      >"$work/$side.err"
  [ -f "$work/$side.out" ] || tr -d '\r' <"$work/$side.stdout" >"$work/$side.out"
done

fail=0
if [ "${result[linux]}" != "${result[windows]}" ]; then
  echo "exit status: Linux ${result[linux]}, Windows ${result[windows]}"
  fail=1
fi
for part in log err out; do
  if ! diff -u --label "Linux $part" --label "Windows $part" "$work/linux.$part" "$work/windows.$part"; then
    fail=1
  fi
done
if [ "$fail" -ne 0 ]; then
  echo "--- the box's log under Wine:"
  cat "$work/windows.box"
  exit 1
fi
echo "$case_name: exit status ${result[windows]}, $(wc -l <"$work/windows.log") lines in the box's log, as on Linux"
