#!/usr/bin/env bash
# What the panel costs while it runs, as a user would leave it: the real
# tessaloom on its own Xvfb display, connected by a click to tessaloom-box at
# line rate, and in the same run picocom reading a second box at the same rate
# as the reference; once more beside gtkterm, a GUI serial terminal, reading a
# third box. Then tessaloom-ctl watching the same box the same way. CPU comes
# from /proc/PID/task/*/schedstat (nanoseconds on the CPU), wakeups are the
# context switches of /proc/PID/task/*/status, both summed over every thread;
# resident memory is VmRSS of /proc/PID/status, shown beside that of a bare
# Qt window of the panel's size (tessaloom_reference_window). The sensor
# window's refreshes are the counts the panel prints with --report-refreshes.
# Prints the table, checks the budgets and writes both, with the command, to
# docs/performance.md.
#
#   bench/running-cost.sh [BUILD] [SECONDS]      defaults: build/default 10
#
# Exit status 0 when every budget is met, 1 when one is not, 2 when the run
# could not be made. BENCH_OUT sets the report's path; BENCH_ONLY, a list of
# scenario names, runs only those; BENCH_REPEATS how many windows are measured
# beside a reference where the median decides (default 3).
#
# Each scenario is a row of SCENARIOS and a function that starts from the
# window disconnected without a message box, leaves it so again, and sets
# ROW (the measured cells), BUDGET (the budget in words) and MET (yes/no).
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/default}
[[ $build = /* ]] || build=$root/$build
SECONDS_CONNECTED=${2:-10}
# Windows of SECONDS_CONNECTED measured beside picocom for each such scenario.
REPEATS=${BENCH_REPEATS:-3}
PANEL=$build/app/tessaloom
BOX=$build/sim/tessaloom-box
CTL=$build/cli/tessaloom-ctl
REFERENCE_WINDOW=$build/bench/tessaloom_reference_window
OUT=${BENCH_OUT:-$root/docs/performance.md}
TIMEOUT=15
WAIT_FOR_STEP=0.02 # the figures are read as soon as they are there

# The memory row goes before any row that opens the sensor window.
SCENARIOS=(
  "connected|Connected at 50 frames/s, ${SECONDS_CONNECTED} s, window open"
  "gtkterm|The same, beside gtkterm reading a second box at the same rate"
  "memory|Resident memory, connected, sensor window never opened"
  "ctl|tessaloom-ctl start; watch --json, 50 new frames/s for ${SECONDS_CONNECTED} s"
  "connecting|Connecting to a silent box (tessaloom-box --silent)"
  "disconnected|Disconnected, window open, 5 s"
  "lost|Lost contact: last byte to all off"
  "sensors_open|Sensor window open and plotting, A to E running, ${SECONDS_CONNECTED} s"
  "sensors_closed|Connected, A to E running, sensor window closed again, ${SECONDS_CONNECTED} s"
)

for tool in Xvfb xdotool picocom gtkterm strace; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "running-cost: $tool is not installed (make deps)" >&2
    exit 2
  }
done
for program in "$PANEL" "$BOX" "$CTL" "$REFERENCE_WINDOW"; do
  [ -x "$program" ] || {
    echo "running-cost: $program is not built (make build)" >&2
    exit 2
  }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-bench.XXXXXX") || exit 2
# fail, alive, wait_for, start_box, tell_box, start_xvfb: the end-to-end
# tests' helpers and private X server. A run that cannot be made ends with 2.
FAIL_STATUS=2
. "$root/tests/e2e/x-server.sh"
pids=()
cleanup() {
  trap - INT TERM
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- /proc ------------------------------------------------------------------

# "nanoseconds-on-cpu context-switches" of a process, over all its threads.
sample() {
  local ns=0 switches=0 task run v nv
  for task in /proc/"$1"/task/*; do
    read -r run _ <"$task/schedstat" 2>/dev/null || continue
    v=$(sed -n 's/^voluntary_ctxt_switches:\s*//p' "$task/status" 2>/dev/null)
    nv=$(sed -n 's/^nonvoluntary_ctxt_switches:\s*//p' "$task/status" 2>/dev/null)
    ns=$((ns + run))
    switches=$((switches + ${v:-0} + ${nv:-0}))
  done
  echo "$ns $switches"
}

now_ms() { date +%s%3N; }

# Seconds as text with three decimals, from nanoseconds.
seconds_of() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f", a / b }'; }
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

# --- The display, the boxes, the reference and the panel ------------------

mkdir -m 700 "$work/runtime" "$work/config" "$work/cache" || fail "no private directories"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache

start_xvfb "$work/xvfb.log"
pids+=("$xvfb_pid")

# At most this share of one core over `seconds`: at_most_share NS PERCENT SECONDS.
at_most_share() { awk -v ns="$1" -v p="$2" -v t="$3" 'BEGIN { exit !(ns <= p / 100 * t * 1e9) }'; }
share_of() { awk -v ns="$1" -v t="$2" 'BEGIN { printf "%.2f", 100 * ns / (t * 1e9) }'; }

box_saw() { # NAME TEXT [COUNT]
  [ "$(grep -c -F -- "$2" "$work/$1.log")" -ge "${3:-1}" ]
}

# The references only read; the greeting that wakes their boxes goes in
# beforehand: wake_box NAME prints the box's terminal.
wake_box() {
  local tty
  tty=$(head -n 1 "$work/$1.log")
  printf 'p\0###Do you byte, when I knock?$$$' >"$tty"
  wait_for "box $1 to wake" box_saw "$1" "greeting, answered; streaming"
  echo "$tty"
}

# Boxes under port names, typed commands through pipes (tell_box NAME WORD).
for name in COM4 REF GTK; do
  start_box "$name" "$work/$name.log" --watchdog 3600000
done
ref_tty=$(wake_box REF)
# picocom gets a session of its own: when it ends it signals its whole
# process group.
mkfifo "$work/picocom.in"
setsid picocom --baud 9600 --quiet --noreset --nolock "$ref_tty" <"$work/picocom.in" >/dev/null 2>&1 \
  {box_in_COM4}>&- {box_in_REF}>&- {box_in_GTK}>&- &
ref_pid=$!
pids+=("$ref_pid")
exec {picocom_in}>"$work/picocom.in"

# The panel gets none of the pipes into the boxes and picocom.
QT_QPA_PLATFORM=xcb "$PANEL" --report-refreshes >"$work/panel.log" 2>&1 \
  {box_in_COM4}>&- {box_in_REF}>&- {box_in_GTK}>&- {picocom_in}>&- &
panel_pid=$!
pids+=("$panel_pid")
titled_windows() { xdotool search --onlyvisible --name '^Tessaloom$' 2>/dev/null; }
one_window() { [ "$(titled_windows | wc -l)" -eq 1 ]; }
wait_for "the panel's window" one_window
WINDOW=$(titled_windows)
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
WIN_X=$X
WIN_WIDTH=$WIDTH
WIN_HEIGHT=$HEIGHT
WIN_Y=$Y

click_connect() {
  xdotool mousemove --sync $((WIN_X + 71)) $((WIN_Y + 29)) click 1
  xdotool mousemove --sync 5 5
}
message_box() { titled_windows | grep -v -x "$WINDOW"; }
has_message_box() { [ -n "$(message_box)" ]; }
no_message_box() { ! has_message_box; }
close_message_box() {
  wait_for "a message box" has_message_box
  xdotool windowfocus --sync "$(message_box)" key Return
  wait_for "the message box to close" no_message_box
}
connect() {
  local before
  before=$(grep -c -F "greeting, answered; streaming" "$work/COM4.log")
  click_connect
  wait_for "the panel to connect" box_saw COM4 "greeting, answered; streaming" $((before + 1))
  sleep 1 # the start-up commands and the first frames
}
# The port's descriptor in the panel, and the box's terminal it leads to.
panel_port_fd() {
  local fd tty
  tty=$(head -n 1 "$work/COM4.log")
  for fd in /proc/"$panel_pid"/fd/*; do
    [ "$(readlink "$fd")" = "$tty" ] && echo "${fd##*/}" && return 0
  done
  return 1
}

# --- Scenarios ----------------------------------------------------------------

# The sensor window's refreshes so far and the panel's clock then, from the
# last line it printed: "refreshes ms", or nothing before it has printed one.
refreshes_now() {
  sed -n 's/^tessaloom: sensor window refreshes \([0-9]*\) at \([0-9]*\) ms$/\1 \2/p' \
    "$work/panel.log" | tail -n 1
}
# Refreshes a second between two of those, or nothing.
refresh_rate() {
  [ -n "$1" ] && [ -n "$2" ] || return 0
  awk -v a="$1" -v b="$2" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    if (y[2] > x[2]) printf "%.1f", 1000 * (y[1] - x[1]) / (y[2] - x[2]) }'
}

# SECONDS_CONNECTED of the panel beside a reference process, REPEATS times
# over: measure_beside PID NAME. Sets CPU, WAKE, REF_CPU, REF_WAKE, RATE (the
# sensor window's refreshes a second, where it printed them) and ROW from the
# window whose panel CPU is the median, so that one disturbed window neither
# makes nor breaks a budget; ROW lists the CPU of all of them.
measure_beside() {
  local ref=$1 name=$2 a b r s i cpu wake ref_cpu ref_wake f0 f1 rate
  local -a windows=()
  for ((i = 0; i < REPEATS; i++)); do
    a=$(sample "$panel_pid")
    r=$(sample "$ref")
    f0=$(refreshes_now)
    sleep "$SECONDS_CONNECTED"
    b=$(sample "$panel_pid")
    s=$(sample "$ref")
    f1=$(refreshes_now)
    cpu=$((${b% *} - ${a% *})) wake=$((${b#* } - ${a#* }))
    ref_cpu=$((${s% *} - ${r% *})) ref_wake=$((${s#* } - ${r#* }))
    rate=$(refresh_rate "$f0" "$f1")
    windows+=("$cpu $wake $ref_cpu $ref_wake ${rate:--}")
  done
  local median all
  median=$(printf '%s\n' "${windows[@]}" | sort -n | sed -n "$(((REPEATS + 1) / 2))p")
  all=$(printf '%s\n' "${windows[@]}" | cut -d' ' -f1 | while read -r c; do seconds_of "$c"; echo; done |
    paste -sd' ' | sed 's/ / s, /g')
  read -r CPU WAKE REF_CPU REF_WAKE RATE <<<"$median"
  [ "$RATE" = - ] && RATE=
  ROW="$(seconds_of "$CPU") s | $WAKE | $name | $(seconds_of "$REF_CPU") s | $REF_WAKE | $(share_of "$CPU" "$SECONDS_CONNECTED") % of one core, $(ratio "$WAKE" "$REF_WAKE")x $name's wakeups"
  [ "$REPEATS" -gt 1 ] && ROW+=" (median of ${all} s)"
}

scenario_connected() {
  connect
  measure_beside "$ref_pid" picocom
  BUDGET="CPU at most 0.6 % of one core; wakeups at most 1.2x picocom's"
  MET=no
  at_most_share "$CPU" 0.6 "$SECONDS_CONNECTED" &&
    at_most "$WAKE" "$(awk -v r="$REF_WAKE" 'BEGIN { print 1.2 * r }')" && MET=yes
  click_connect # disconnects
  sleep 0.5
}

# gtkterm reads in batches, which the panel's 1000 ms lost-contact rule
# cannot: a reference, no budget. It runs for this row only.
scenario_gtkterm() {
  local gtk_tty
  gtk_tty=$(wake_box GTK)
  connect
  mkdir -p "$work/gtkterm-home"
  HOME=$work/gtkterm-home NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory \
    gtkterm --port "$gtk_tty" --speed 9600 --disable-port-lock >"$work/gtkterm.log" 2>&1 \
    {box_in_COM4}>&- {box_in_REF}>&- {box_in_GTK}>&- {picocom_in}>&- &
  local gtk_pid=$!
  pids+=("$gtk_pid")
  gtkterm_window() { [ -n "$(xdotool search --onlyvisible --pid "$gtk_pid" 2>/dev/null)" ]; }
  wait_for "gtkterm's window" gtkterm_window
  sleep 1 # past what its box sent before it opened the terminal
  measure_beside "$gtk_pid" gtkterm
  BUDGET="none: a reference"
  MET=yes
  kill "$gtk_pid" 2>/dev/null
  wait "$gtk_pid" 2>/dev/null
  click_connect # disconnects
  sleep 0.5
}

mib_of() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# A process's resident size in kB.
resident_kb() { sed -n 's/^VmRSS:\s*\([0-9]*\) kB$/\1/p' /proc/"$1"/status; }

# The least a Qt window of the panel's size takes: sets REFERENCE_RSS, its
# resident size in kB, once it has drawn itself and settled.
reference_window_rss() {
  "$REFERENCE_WINDOW" "$WIN_WIDTH" "$WIN_HEIGHT" "$root/panel/images/motor_left.jpg" \
    >"$work/reference.log" 2>&1 {box_in_COM4}>&- {box_in_REF}>&- {box_in_GTK}>&- {picocom_in}>&- &
  local pid=$!
  pids+=("$pid")
  reference_shown() { [ -n "$(xdotool search --onlyvisible --name '^Reference$' 2>/dev/null)" ]; }
  wait_for "the reference window" reference_shown
  sleep 2
  REFERENCE_RSS=$(resident_kb "$pid")
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  [ -n "$REFERENCE_RSS" ] || fail "no resident size of the reference window"
}

scenario_memory() {
  connect
  sleep 1
  local rss
  rss=$(resident_kb "$panel_pid")
  [ -n "$rss" ] || fail "no resident size of the panel"
  reference_window_rss
  ROW=" | | a bare Qt window | | | $(mib_of "$rss") MiB; a bare Qt window of the same size with its two fonts and one picture: $(mib_of "$REFERENCE_RSS") MiB"
  BUDGET="at most 34 MiB"
  MET=no
  [ "$rss" -le $((34 * 1024)) ] && MET=yes
  click_connect # disconnects
  sleep 0.5
}

# The command-line program on the same box, its motors turning so that every
# frame is new and printed, while the panel stays disconnected.
scenario_ctl() {
  local before a b r s lines0 lines1 status
  before=$(grep -c -F "greeting, answered; streaming" "$work/COM4.log")
  "$CTL" --port COM4 start \; watch --json --seconds $((SECONDS_CONNECTED + 2)) \
    >"$work/ctl.json" 2>"$work/ctl.err" {box_in_COM4}>&- {box_in_REF}>&- {box_in_GTK}>&- \
    {picocom_in}>&- &
  local ctl_pid=$!
  pids+=("$ctl_pid")
  wait_for "tessaloom-ctl to connect" box_saw COM4 "greeting, answered; streaming" $((before + 1))
  sleep 1
  a=$(sample "$ctl_pid")
  r=$(sample "$ref_pid")
  lines0=$(wc -l <"$work/ctl.json")
  sleep "$SECONDS_CONNECTED"
  b=$(sample "$ctl_pid")
  s=$(sample "$ref_pid")
  lines1=$(wc -l <"$work/ctl.json")
  wait "$ctl_pid"
  status=$?
  local cpu=$((${b% *} - ${a% *})) wake=$((${b#* } - ${a#* }))
  local ref_cpu=$((${s% *} - ${r% *})) ref_wake=$((${s#* } - ${r#* }))
  local rate
  rate=$(awk -v n=$((lines1 - lines0)) -v t="$SECONDS_CONNECTED" 'BEGIN { printf "%.1f", n / t }')
  ROW="$(seconds_of "$cpu") s | $wake | picocom | $(seconds_of "$ref_cpu") s | $ref_wake | $(share_of "$cpu" "$SECONDS_CONNECTED") % of one core, $(ratio "$wake" "$ref_wake")x picocom's wakeups; $rate lines a second, exit $status"
  # It also formats and writes a line for every frame, which picocom does not.
  BUDGET="CPU at most 1 % of one core, wakeups at most 2x picocom's"
  MET=no
  [ "$status" -eq 0 ] &&
    at_most "$cpu" $((SECONDS_CONNECTED * 10000000)) &&
    at_most "$wake" $((2 * ref_wake)) && MET=yes
}

scenario_connecting() {
  tell_box COM4 silent
  wait_for "the box to turn silent" box_saw COM4 "silent: greetings go unanswered"
  # Still awake from the session before (its watchdog is long), the box would
  # stream frames to the greeting, and three of their bytes may be dollar
  # signs: a silent box streams nothing.
  tell_box COM4 pause
  wait_for "the box to pause its stream" box_saw COM4 "stream paused"
  local before a b start took
  before=$(grep -c -F "greeting, not answered (silent)" "$work/COM4.log")
  a=$(sample "$panel_pid")
  start=$(now_ms)
  click_connect
  # Up to the fifth greeting and most of its 200 ms, before the message box.
  wait_for "five unanswered greetings" box_saw COM4 "greeting, not answered (silent)" $((before + 5))
  sleep 0.15
  b=$(sample "$panel_pid")
  took=$(($(now_ms) - start))
  local cpu=$((${b% *} - ${a% *}))
  local share
  share=$(awk -v c="$cpu" -v t="$took" 'BEGIN { printf "%.1f", 100 * c / (t * 1e6) }')
  ROW="$(seconds_of "$cpu") s | $((${b#* } - ${a#* })) | | | | ${share} % of the ${took} ms"
  BUDGET="CPU at most 5 % of the time it takes"
  MET=no
  at_most "$share" 5 && MET=yes
  close_message_box
  tell_box COM4 "dollars 3"
  wait_for "the box to answer again" box_saw COM4 "greetings answered with 3"
  tell_box COM4 resume
  wait_for "the box to stream again" box_saw COM4 "stream resumed"
}

scenario_disconnected() {
  sleep 1
  local a b
  a=$(sample "$panel_pid")
  sleep 5
  b=$(sample "$panel_pid")
  local wake=$((${b#* } - ${a#* }))
  ROW="$(seconds_of $((${b% *} - ${a% *}))) s | $wake | | | | $(awk -v w="$wake" 'BEGIN { printf "%.1f", w / 5 }') a second"
  BUDGET="no wakeups of ours: at most 1 a second, the toolkit's own"
  MET=no
  [ "$wake" -le 5 ] && MET=yes
}

scenario_lost() {
  connect
  local fd
  fd=$(panel_port_fd) || fail "the panel holds no port"
  strace -qq -f -tt -e trace=read,write -e signal=none -o "$work/strace.log" -p "$panel_pid" &
  local strace_pid=$!
  sleep 0.5
  tell_box COM4 pause
  close_message_box
  kill "$strace_pid" 2>/dev/null
  wait "$strace_pid" 2>/dev/null
  # The last read of the port that brought bytes, and the all-off write.
  local times
  times=$(awk -v fd="$fd" '
    function ms(t) { split(t, p, ":"); return ((p[1] * 60 + p[2]) * 60 + p[3]) * 1000 }
    index($0, "read(" fd ",") && $NF ~ /^[1-9][0-9]*$/ { last = ms($2) }
    index($0, "write(" fd ", \"\\220\\377\", 2)") && off == "" { off = ms($2) }
    END { if (last != "" && off != "") printf "%.1f", off - last }' "$work/strace.log")
  [ -n "$times" ] || fail "no last byte or all-off in the trace"
  ROW=" | | | | | ${times} ms"
  BUDGET="all off 1000 to 1005 ms after the last byte"
  MET=no
  awk -v t="$times" 'BEGIN { exit !(t >= 1000 && t <= 1005) }' && MET=yes
  tell_box COM4 resume
}

# With A to E running every frame differs from the one before, so the link
# hands all 50 a second on and the sensor window plots each of them.
click_start() {
  xdotool mousemove --sync $((WIN_X + 393 + 118)) $((WIN_Y + 58 + 429 + 17)) click 1
  xdotool mousemove --sync 5 5
}
sensor_window() { xdotool search --onlyvisible --name '^Sensors' 2>/dev/null; }
has_sensor_window() { [ -n "$(sensor_window)" ]; }
no_sensor_window() { ! has_sensor_window; }
open_sensors() {
  xdotool mousemove --sync $((WIN_X + 266 + 55)) $((WIN_Y + 18 + 11)) click 1
  xdotool mousemove --sync 5 5
  wait_for "the sensor window" has_sensor_window
}
close_sensors() {
  xdotool windowfocus --sync "$(sensor_window)" key ctrl+w
  wait_for "the sensor window to close" no_sensor_window
}
# Connected with A to E running, `open` or `closed` the sensor window, then
# the panel's CPU and wakeups beside picocom's; back to disconnected after.
measure_sensors() {
  connect
  click_start
  wait_for "A to E to run" box_saw COM4 "E on"
  open_sensors
  sleep 1 # a first second of plot
  [ "$1" = closed ] && close_sensors && sleep 0.5
  measure_beside "$ref_pid" picocom
  [ "$1" = open ] && close_sensors
  click_start # Stop
  click_connect # disconnects
  sleep 0.5
}

scenario_sensors_open() {
  measure_sensors open
  ROW+="; ${RATE:-no} refreshes a second"
  BUDGET="at least 20 refreshes a second while frames come; CPU at most 2 % of one core"
  MET=no
  [ -n "$RATE" ] && at_most 20 "$RATE" &&
    at_most_share "$CPU" 2 "$SECONDS_CONNECTED" && MET=yes
}

scenario_sensors_closed() {
  measure_sensors closed
  BUDGET="the panel's own: CPU at most 0.6 % of one core"
  MET=no
  at_most_share "$CPU" 0.6 "$SECONDS_CONNECTED" && MET=yes
}

# --- The table ------------------------------------------------------------------

command="bench/running-cost.sh ${1:-build/default} $SECONDS_CONNECTED"
table="| Scenario | tessaloom CPU | tessaloom wakeups | Reference | reference CPU | reference wakeups | Result | Budget | Met |
|---|---|---|---|---|---|---|---|---|"
all_met=yes
for entry in "${SCENARIOS[@]}"; do
  name=${entry%%|*}
  label=${entry#*|}
  [ -z "${BENCH_ONLY:-}" ] || [[ " $BENCH_ONLY " = *" $name "* ]] || continue
  ROW= BUDGET= MET=
  "scenario_$name"
  table+=$'\n'"| $label | $ROW | $BUDGET | $MET |"
  [ "$MET" = yes ] || all_met=no
done

report="# Running costs

Measured by \`make bench\` (\`$command\`) on $(date -u '+%Y-%m-%d %H:%M UTC'),
$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end. The
panel runs on Xvfb, connected to \`tessaloom-box\` at 9600 baud (960 bytes, about
50 frames a second); picocom reads a second box at the same rate in the same
run, and gtkterm, a GUI serial terminal, a third box for its row. CPU is time
on the CPU of all threads, wakeups are their context switches; the references
are shown beside the panel, and no budget is a ratio of their CPU. The rows
beside a reference are measured over $REPEATS windows of ${SECONDS_CONNECTED} s
each; the window with the median panel CPU is shown and decides, and the CPU of
all of them is listed. The sensor window counts its refreshes itself, and the
panel prints them when \`--report-refreshes\` asks for it.

$table"
echo "$report"
mkdir -p "$(dirname "$OUT")"
printf '%s\n' "$report" >"$OUT"
echo
echo "written to ${OUT#"$root"/}; budgets met: $all_met"
[ "$all_met" = yes ]
