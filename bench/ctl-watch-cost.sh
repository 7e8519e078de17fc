#!/usr/bin/env bash
# What `tessaloom-ctl watch` costs while the box streams at line rate (about
# 50 frames a second, each one new because A to E turn), beside picocom
# reading the same stream from a second simulated box in the same run: CPU
# seconds and wake-ups (context switches) over the same seconds, from /proc.
#
#   bench/ctl-watch-cost.sh [BUILD_DIR] [SECONDS]
set -u

build=${1:-build/default}
seconds=${2:-10}
box="$build/sim/tessaloom-box"
ctl="$build/cli/tessaloom-ctl"
for program in "$box" "$ctl"; do
  [ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-ctl-bench.XXXXXX")
chmod 700 "$work"
export XDG_RUNTIME_DIR="$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a box under the port name $1; sets box_path to its terminal.
start_box() {
  "$box" --port "$1" --quiet --watchdog 3600000 >"$work/$1.out" </dev/null &
  pids+=($!)
  for _ in $(seq 100); do
    box_path=$(head -n 1 "$work/$1.out" 2>/dev/null)
    [ -n "$box_path" ] && return 0
    sleep 0.05
  done
  echo "tessaloom-box did not get ready" >&2
  exit 1
}

# CPU nanoseconds (schedstat) and context switches of a process.
cpu_ns() { awk '{print $1}' "/proc/$1/schedstat"; }
switches() {
  awk '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/ {n += $2} END {print n}' \
    "/proc/$1/status"
}

run_for=$((seconds + 3))

start_box CTLBENCH
"$ctl" --port CTLBENCH start \; watch --json --seconds "$run_for" >"$work/frames.json" &
ctl_pid=$!
pids+=($ctl_pid)

reference=no
if command -v picocom >/dev/null && command -v python3 >/dev/null; then
  start_box REFBENCH
  ref_path=$box_path
  # The box streams only to a host that greeted it: a helper greets and keeps
  # the line open, picocom reads everything that comes.
  python3 - "$ref_path" "$run_for" <<'EOF' &
import os, sys, termios, time, tty
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
os.write(fd, b"p\0###Do you byte, when I knock?$$$")
time.sleep(float(sys.argv[2]) + 1)
EOF
  pids+=($!)
  sleep 0.2
  # Its standard input stays open and quiet for the run.
  picocom -q -b 9600 --nolock -x $((run_for * 1000)) "$ref_path" \
    < <(sleep "$run_for") >"$work/ref.out" 2>&1 &
  ref_pid=$!
  pids+=($ref_pid)
  reference=yes
fi

sleep 1.5
[ -d "/proc/$ctl_pid" ] || { echo "tessaloom-ctl ended early:" >&2; cat "$work/frames.json" >&2; exit 1; }
ctl_cpu0=$(cpu_ns "$ctl_pid"); ctl_sw0=$(switches "$ctl_pid"); lines0=$(wc -l <"$work/frames.json")
if [ "$reference" = yes ]; then
  ref_cpu0=$(cpu_ns "$ref_pid"); ref_sw0=$(switches "$ref_pid")
fi
sleep "$seconds"
ctl_cpu1=$(cpu_ns "$ctl_pid"); ctl_sw1=$(switches "$ctl_pid"); lines1=$(wc -l <"$work/frames.json")
if [ "$reference" = yes ]; then
  ref_cpu1=$(cpu_ns "$ref_pid"); ref_sw1=$(switches "$ref_pid")
fi

ref_bytes=$( [ "$reference" = yes ] && wc -c <"$work/ref.out" || echo 0)
wait "$ctl_pid"
ctl_status=$?

awk -v s="$seconds" -v c0="$ctl_cpu0" -v c1="$ctl_cpu1" -v w0="$ctl_sw0" -v w1="$ctl_sw1" \
    -v l0="$lines0" -v l1="$lines1" -v ref="$reference" \
    -v st="$ctl_status" -v rb="$ref_bytes" -v r0="${ref_cpu0:-0}" -v r1="${ref_cpu1:-0}" -v v0="${ref_sw0:-0}" -v v1="${ref_sw1:-0}" '
BEGIN {
  printf "tessaloom-ctl watch --json at line rate, %d s (bench/ctl-watch-cost.sh)\n", s
  printf "%-28s %12s %10s %12s\n", "", "CPU s", "CPU %", "wake-ups"
  ctl = (c1 - c0) / 1e9
  printf "%-28s %12.3f %10.2f %12d\n", "tessaloom-ctl watch", ctl, 100 * ctl / s, w1 - w0
  if (ref == "yes") {
    r = (r1 - r0) / 1e9
    printf "%-28s %12.3f %10.2f %12d\n", "picocom, same stream", r, 100 * r / s, v1 - v0
    if (r > 0) printf "%-28s %12.1f %10s %12.1f\n", "ratio", ctl / r, "", (w1 - w0) / ((v1 - v0) > 0 ? v1 - v0 : 1)
  }
  printf "JSON lines printed: %d (%.1f a second); tessaloom-ctl ended with status %d\n", l1 - l0, (l1 - l0) / s, st
  if (ref == "yes") printf "picocom received %d bytes in all\n", rb
}'
