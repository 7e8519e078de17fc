#!/usr/bin/env bash
# What the panel costs while it runs, as a user would leave it: the real
# tessaloom on its own Xvfb display, connected by a click to tessaloom-box at
# line rate, and in the same run, each reading a box of its own at the same
# rate, the references: picocom, gtkterm (a GUI serial terminal), a bare Qt
# window of the panel's size woken for every frame, and the same reading
# every 100 ms (tessaloom_reference_reader). All of them are measured over
# the same windows of time. Then tessaloom-ctl watching the same box the
# same way. CPU comes from /proc/PID/task/*/schedstat (nanoseconds on the
# CPU), wakeups are the context switches of /proc/PID/task/*/status, both
# summed over every thread; resident memory is VmRSS of /proc/PID/status, and
# start-up the time from starting a program to its window shown, both beside
# those of a bare Qt window of the panel's size (tessaloom_reference_window).
# Lost contact is timed at the box's end: strace on tessaloom-box, from the
# last frame it wrote to the all-off it read. The sensor window's draws are
# the counts the panel prints with --report-refreshes. Prints the table,
# checks the budgets and writes both, with the command, to
# docs/performance.md.
#
#   bench/running-cost.sh [BUILD] [SECONDS]      defaults: build/default 10
#
# Exit status 0 when every budget is met, 1 when one is not, 2 when the run
# could not be made. BENCH_OUT sets the report's path; BENCH_ONLY, a list of
# scenario names, runs only those; BENCH_REPEATS how many windows are measured
# where the median decides (default 3); BENCH_LOST how often contact is lost
# (default 3); BENCH_STARTS how often each program is started (default 5);
# BENCH_KEEP, a directory, keeps the box's and the panel's traces of each
# lost contact there; XVFB_DISPLAYS="FIRST LAST" the display numbers to use.
#
# Each scenario is an entry of SCENARIOS and a function that starts from the
# window disconnected without a message box, leaves it so again, and adds its
# rows with add_row; a row with a budget says whether it is met.
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/default}
[[ $build = /* ]] || build=$root/$build
SECONDS_CONNECTED=${2:-10}
# Windows of SECONDS_CONNECTED measured beside picocom for each such scenario.
REPEATS=${BENCH_REPEATS:-3}
LOST_REPEATS=${BENCH_LOST:-3}
STARTS=${BENCH_STARTS:-5}
PANEL=$build/app/tessaloom
BOX=$build/sim/tessaloom-box
CTL=$build/cli/tessaloom-ctl
REFERENCE_WINDOW=$build/bench/tessaloom_reference_window
READER=$build/bench/tessaloom_reference_reader
OUT=${BENCH_OUT:-$root/docs/performance.md}
TIMEOUT=15
WAIT_FOR_STEP=0.02 # the figures are read as soon as they are there

# The memory row goes before any row that opens the sensor window.
SCENARIOS=(
  "closed|Reading 50 frames/s, ${SECONDS_CONNECTED} s (tessaloom connected, sensor window never opened)"
  "memory|Resident memory, connected, sensor window never opened"
  "startup|Start-up: started to window shown"
  "sensors_open|Sensor window open and drawing, A to E running, ${SECONDS_CONNECTED} s"
  "sensors_closed|Connected, A to E running, sensor window closed again, ${SECONDS_CONNECTED} s"
  "lost|Lost contact: the box's last byte to all off, timed at the box"
  "ctl|tessaloom-ctl start; watch --json, 50 new frames/s for ${SECONDS_CONNECTED} s"
  "connecting|Connecting to a silent box (tessaloom-box --silent)"
  "disconnected|Disconnected, window open, 5 s"
)

for tool in Xvfb xdotool picocom gtkterm strace; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "running-cost: $tool is not installed (make deps)" >&2
    exit 2
  }
done
for program in "$PANEL" "$BOX" "$CTL" "$REFERENCE_WINDOW" "$READER"; do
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
for name in COM4 REF GTK BARE BATCH; do
  start_box "$name" "$work/$name.log" --watchdog 3600000
  [ "$name" = COM4 ] && box_pid_COM4=$box_pid
done
ref_tty=$(wake_box REF)
# picocom gets a session of its own: when it ends it signals its whole
# process group.
mkfifo "$work/picocom.in"
setsid picocom --baud 9600 --quiet --noreset --nolock "$ref_tty" <"$work/picocom.in" >/dev/null 2>&1 \
  {box_in_COM4}>&- {box_in_REF}>&- {box_in_GTK}>&- {box_in_BARE}>&- {box_in_BATCH}>&- &
ref_pid=$!
pids+=("$ref_pid")
exec {picocom_in}>"$work/picocom.in"

# The panel gets none of the pipes into the boxes and picocom.
QT_QPA_PLATFORM=xcb "$PANEL" --report-refreshes >"$work/panel.log" 2>&1 \
  {box_in_COM4}>&- {box_in_REF}>&- {box_in_GTK}>&- {box_in_BARE}>&- {box_in_BATCH}>&- {picocom_in}>&- &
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

# The references' windows may lie over the panel's: it comes to the top
# before it is clicked.
click_connect() {
  xdotool windowraise "$WINDOW"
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

# The references, each on a box of its own, read throughout the run so that
# every window of time measures all of them: gtkterm, and a bare Qt window of
# the panel's size woken for every frame, and reading every 100 ms.
gtk_tty=$(wake_box GTK)
mkdir -p "$work/gtkterm-home"
HOME=$work/gtkterm-home NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory \
  gtkterm --port "$gtk_tty" --speed 9600 --disable-port-lock >"$work/gtkterm.log" 2>&1 \
  {box_in_COM4}>&- {box_in_REF}>&- {box_in_GTK}>&- {box_in_BARE}>&- {box_in_BATCH}>&- {picocom_in}>&- &
gtk_pid=$!
pids+=("$gtk_pid")
gtkterm_window() { [ -n "$(xdotool search --onlyvisible --pid "$gtk_pid" 2>/dev/null)" ]; }
wait_for "gtkterm's window" gtkterm_window
start_reader() { # BOX MODE: sets reader_pid
  local tty
  tty=$(wake_box "$1")
  "$READER" "$WIN_WIDTH" "$WIN_HEIGHT" "$tty" "$2" >"$work/reader-$1.log" 2>&1 \
    {box_in_COM4}>&- {box_in_REF}>&- {box_in_GTK}>&- {box_in_BARE}>&- {box_in_BATCH}>&- {picocom_in}>&- &
  reader_pid=$!
  pids+=("$reader_pid")
}
start_reader BARE frame
bare_pid=$reader_pid
start_reader BATCH 100
batch_pid=$reader_pid
readers_shown() { [ "$(xdotool search --onlyvisible --name '^Reader$' 2>/dev/null | wc -l)" -eq 2 ]; }
wait_for "the bare windows" readers_shown
sleep 1 # past what their boxes sent before they opened their terminals

# The readers measured together, by name: the panel and the references.
READERS=(panel picocom gtkterm bare batch)
declare -A PID_OF=([panel]=$panel_pid [picocom]=$ref_pid [gtkterm]=$gtk_pid [bare]=$bare_pid
  [batch]=$batch_pid)
declare -A LABEL_OF=([panel]=tessaloom [picocom]=picocom [gtkterm]=gtkterm
  [bare]="a bare Qt window, woken per frame" [batch]="a bare Qt window, reading every 100 ms")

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


# SECONDS_CONNECTED of all readers at once, REPEATS times over. Sets, for
# each reader, CPU_OF and WAKE_OF from the window in which its CPU is its
# median, so that one disturbed window neither makes nor breaks a budget, and
# ALL_OF, its CPU in every window; RATE, the sensor window's draws a second
# over all the windows, where it printed them.
declare -A CPU_OF WAKE_OF ALL_OF
measure_all() {
  local i name a b f0 f1 median
  local -A start=() windows=()
  f0=$(refreshes_now)
  for ((i = 0; i < REPEATS; i++)); do
    for name in "${READERS[@]}"; do start[$name]=$(sample "${PID_OF[$name]}"); done
    sleep "$SECONDS_CONNECTED"
    for name in "${READERS[@]}"; do
      b=$(sample "${PID_OF[$name]}")
      a=${start[$name]}
      windows[$name]+="$((${b% *} - ${a% *})) $((${b#* } - ${a#* }))"$'\n'
    done
  done
  f1=$(refreshes_now)
  RATE=$(refresh_rate "$f0" "$f1")
  for name in "${READERS[@]}"; do
    median=$(printf '%s' "${windows[$name]}" | sort -n | sed -n "$(((REPEATS + 1) / 2))p")
    CPU_OF[$name]=${median% *}
    WAKE_OF[$name]=${median#* }
    ALL_OF[$name]=$(printf '%s' "${windows[$name]}" | cut -d' ' -f1 |
      while read -r c; do seconds_of "$c"; echo; done | paste -sd' ' | sed 's/ / s, /g')
  done
}

# The cells of a reader's row: CPU, share of one core and wakeups.
reader_cells() {
  local name=$1
  echo "$(seconds_of "${CPU_OF[$name]}") s | $(share_of "${CPU_OF[$name]}" "$SECONDS_CONNECTED") % | ${WAKE_OF[$name]} | median of ${ALL_OF[$name]} s"
}

TABLE_ROWS=
ALL_MET=yes
# add_row SCENARIO PROGRAM CELLS BUDGET MET: CELLS are CPU, share, wakeups
# and the result; MET is yes, no or "-" for a reference.
add_row() {
  TABLE_ROWS+=$'\n'"| $1 | $2 | $3 | $4 | $5 |"
  [ "$5" != no ] || ALL_MET=no
}

scenario_closed() {
  connect
  measure_all
  local name
  for name in picocom gtkterm bare batch; do
    add_row "$LABEL" "${LABEL_OF[$name]}" "$(reader_cells "$name")" "none: a reference" -
  done
  local met=no
  at_most_share "${CPU_OF[panel]}" 0.25 "$SECONDS_CONNECTED" &&
    [ "${CPU_OF[panel]}" -lt "${CPU_OF[picocom]}" ] && met=yes
  add_row "$LABEL" "tessaloom, sensor window closed" "$(reader_cells panel)" \
    "at most 0.25 % of one core, and below picocom's in the same windows" "$met"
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
    >"$work/reference.log" 2>&1 {box_in_COM4}>&- {box_in_REF}>&- {box_in_GTK}>&- {box_in_BARE}>&- {box_in_BATCH}>&- {picocom_in}>&- &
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
  local met=no more=more difference=$((rss - REFERENCE_RSS))
  # The budget is 4.5 MiB over the bare window; 2 MiB is the aim, and
  # docs/performance.md says where the rest goes.
  [ "$rss" -le $((REFERENCE_RSS + 4608)) ] && met=yes
  [ "$difference" -lt 0 ] && more=less difference=$((-difference))
  add_row "$LABEL" tessaloom " | | | $(mib_of "$rss") MiB; a bare Qt window of the same size with its two fonts and one picture: $(mib_of "$REFERENCE_RSS") MiB, $(mib_of "$difference") MiB $more" \
    "at most 4.5 MiB more than the bare window (the aim: 2 MiB)" "$met"
  click_connect # disconnects
  sleep 0.5
}

# From starting a program to its window shown, in ms: shown_after NAME-REGEX
# PROGRAM ARGUMENT... The program is ended again.
shown_after() {
  local name=$1 start end pid
  shift
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 {box_in_COM4}>&- {box_in_REF}>&- {box_in_GTK}>&- {box_in_BARE}>&- \
    {box_in_BATCH}>&- {picocom_in}>&- &
  pid=$!
  until [ -n "$(xdotool search --all --onlyvisible --pid "$pid" --name "$name" 2>/dev/null)" ]; do
    alive "$pid" || fail "$1 ended before its window was shown"
    [ $(($(date +%s%N) - start)) -lt $((TIMEOUT * 1000000000)) ] || fail "no window of $1"
  done
  end=$(date +%s%N)
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  awk -v ns=$((end - start)) 'BEGIN { printf "%.0f", ns / 1e6 }'
}
median_of() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

scenario_startup() {
  local i panel=() bare=()
  for ((i = 0; i < STARTS; i++)); do
    panel+=("$(shown_after '^Tessaloom$' "$PANEL" --port COM9)")
    bare+=("$(shown_after '^Reference$' "$REFERENCE_WINDOW" "$WIN_WIDTH" "$WIN_HEIGHT" \
      "$root/panel/images/motor_left.jpg")")
  done
  local p b
  p=$(median_of "${panel[@]}")
  b=$(median_of "${bare[@]}")
  local met=no
  [ $((p - b)) -le 10 ] && met=yes
  add_row "$LABEL" tessaloom " | | | ${p} ms, $((p - b)) ms more than the bare window's ${b} ms (medians of ${STARTS}: $(
    IFS=' '
    echo "${panel[*]}"
  ) ms; bare $(
    IFS=' '
    echo "${bare[*]}"
  ) ms)" "at most 10 ms more than the bare window" "$met"
}

scenario_ctl() {
  local ROW BUDGET MET
  local before a b r s lines0 lines1 status
  before=$(grep -c -F "greeting, answered; streaming" "$work/COM4.log")
  "$CTL" --port COM4 start \; watch --json --seconds $((SECONDS_CONNECTED + 2)) \
    >"$work/ctl.json" 2>"$work/ctl.err" {box_in_COM4}>&- {box_in_REF}>&- {box_in_GTK}>&- {box_in_BARE}>&- {box_in_BATCH}>&- \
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
  ROW="$(seconds_of "$cpu") s | $(share_of "$cpu" "$SECONDS_CONNECTED") % | $wake | $(ratio "$wake" "$ref_wake")x picocom's wakeups (picocom: $(seconds_of "$ref_cpu") s, $ref_wake); $rate lines a second, exit $status"
  # It also formats and writes a line for every frame, which picocom does not.
  BUDGET="CPU at most 1 % of one core, wakeups at most 2x picocom's"
  MET=no
  [ "$status" -eq 0 ] &&
    at_most "$cpu" $((SECONDS_CONNECTED * 10000000)) &&
    at_most "$wake" $((2 * ref_wake)) && MET=yes
  add_row "$LABEL" tessaloom-ctl "$ROW" "$BUDGET" "$MET"
}

scenario_connecting() {
  local ROW BUDGET MET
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
  ROW="$(seconds_of "$cpu") s | | $((${b#* } - ${a#* })) | ${share} % of the ${took} ms"
  BUDGET="CPU at most 5 % of the time it takes"
  MET=no
  at_most "$share" 5 && MET=yes
  add_row "$LABEL" tessaloom "$ROW" "$BUDGET" "$MET"
  close_message_box
  tell_box COM4 "dollars 3"
  wait_for "the box to answer again" box_saw COM4 "greetings answered with 3"
  tell_box COM4 resume
  wait_for "the box to stream again" box_saw COM4 "stream resumed"
}

scenario_disconnected() {
  local ROW BUDGET MET
  sleep 1
  local a b
  a=$(sample "$panel_pid")
  sleep 5
  b=$(sample "$panel_pid")
  local wake=$((${b#* } - ${a#* }))
  ROW="$(seconds_of $((${b% *} - ${a% *}))) s | | $wake | $(awk -v w="$wake" 'BEGIN { printf "%.1f", w / 5 }') wakeups a second"
  BUDGET="no wakeups of ours: at most 1 a second, the toolkit's own"
  MET=no
  [ "$wake" -le 5 ] && MET=yes
  add_row "$LABEL" tessaloom "$ROW" "$BUDGET" "$MET"
}


# Contact lost LOST_REPEATS times, the panel reading in batches: from the
# last frame tessaloom-box wrote to the all-off it read, both as strace saw
# them at the box, in ms.
lost_once() {
  connect
  strace -qq -ttt -e trace=read,write -e signal=none -o "$work/box-strace.log" \
    -p "$box_pid_COM4" &
  local strace_pid=$! panel_strace=
  if [ -n "${BENCH_KEEP:-}" ]; then
    strace -qq -ttt -f -e trace=read,write -e signal=none -o "$BENCH_KEEP/panel-$(date +%s%N).log" \
      -p "$panel_pid" &
    panel_strace=$!
  fi
  sleep 0.5
  tell_box COM4 pause
  close_message_box
  kill "$strace_pid" $panel_strace 2>/dev/null
  wait "$strace_pid" $panel_strace 2>/dev/null
  # The all-off the box read, and the last frame it wrote before on the
  # same descriptor.
  awk '
    { t[NR] = $1; line[NR] = $0 }
    off == "" && /read\([0-9]+, / && index($0, "\\220\\377") {
      split($2, a, /[(,]/); fd = a[2]; off = $1; at = NR
    }
    END {
      for (i = at - 1; i > 0 && off != ""; i--)
        if (index(line[i], "write(" fd ", ") && line[i] ~ /, 19\) = 19$/) {
          printf "%.1f", (off - t[i]) * 1000
          break
        }
    }' "$work/box-strace.log"
  [ -z "${BENCH_KEEP:-}" ] || cp "$work/box-strace.log" "$BENCH_KEEP/box-strace-$(date +%s%N).log"
  tell_box COM4 resume
  wait_for "the box to stream again" box_saw COM4 "stream resumed"
}

scenario_lost() {
  local i t times=() met=yes
  for ((i = 0; i < LOST_REPEATS; i++)); do
    t=$(lost_once)
    [ -n "$t" ] || fail "no last frame or all-off in the box's trace"
    times+=("$t")
    awk -v t="$t" 'BEGIN { exit !(t >= 1000 && t <= 1005) }' || met=no
  done
  add_row "$LABEL" "tessaloom, sensor window closed" " | | | $(
    IFS=' '
    echo "${times[*]}" | sed 's/ / ms, /g'
  ) ms" "all off 1000 to 1005 ms after the box's last byte" "$met"
}

# With A to E running every frame differs from the one before, so the link
# hands all 50 a second on and the sensor window plots each of them.
click_start() {
  xdotool windowraise "$WINDOW"
  xdotool mousemove --sync $((WIN_X + 393 + 118)) $((WIN_Y + 58 + 429 + 17)) click 1
  xdotool mousemove --sync 5 5
}
sensor_window() { xdotool search --onlyvisible --name '^Sensors' 2>/dev/null; }
has_sensor_window() { [ -n "$(sensor_window)" ]; }
no_sensor_window() { ! has_sensor_window; }
open_sensors() {
  xdotool windowraise "$WINDOW"
  xdotool mousemove --sync $((WIN_X + 266 + 55)) $((WIN_Y + 18 + 11)) click 1
  xdotool mousemove --sync 5 5
  wait_for "the sensor window" has_sensor_window
}
close_sensors() {
  xdotool windowfocus --sync "$(sensor_window)" key ctrl+w
  wait_for "the sensor window to close" no_sensor_window
}

# Connected with A to E running, `open` or `closed` the sensor window, then
# all readers measured; back to disconnected after.
measure_sensors() {
  connect
  click_start
  wait_for "A to E to run" box_saw COM4 "E on"
  open_sensors
  sleep 1 # a first second of plot
  [ "$1" = closed ] && close_sensors && sleep 0.5
  measure_all
  [ "$1" = open ] && close_sensors
  click_start # Stop
  click_connect # disconnects
  sleep 0.5
}

beside_picocom() {
  echo "picocom beside: $(share_of "${CPU_OF[picocom]}" "$SECONDS_CONNECTED") %, a bare window woken per frame $(share_of "${CPU_OF[bare]}" "$SECONDS_CONNECTED") %"
}

scenario_sensors_open() {
  measure_sensors open
  local met=no
  [ -n "$RATE" ] && at_most 48 "$RATE" && at_most_share "${CPU_OF[panel]}" 2 "$SECONDS_CONNECTED" &&
    met=yes
  add_row "$LABEL" "tessaloom, sensor window open" "$(reader_cells panel); ${RATE:-no} draws a second; $(beside_picocom)" \
    "every new frame drawn (the box sends 50.5 a second): at least 48 draws a second; at most 2 % of one core" "$met"
}

scenario_sensors_closed() {
  measure_sensors closed
  local met=no
  at_most_share "${CPU_OF[panel]}" 0.25 "$SECONDS_CONNECTED" &&
    [ "${CPU_OF[panel]}" -lt "${CPU_OF[picocom]}" ] && met=yes
  add_row "$LABEL" "tessaloom, sensor window closed" "$(reader_cells panel); $(beside_picocom)" \
    "at most 0.25 % of one core, and below picocom's in the same windows" "$met"
}

# --- The table ------------------------------------------------------------------

command="bench/running-cost.sh ${1:-build/default} $SECONDS_CONNECTED"
for entry in "${SCENARIOS[@]}"; do
  name=${entry%%|*}
  LABEL=${entry#*|}
  [ -z "${BENCH_ONLY:-}" ] || [[ " $BENCH_ONLY " = *" $name "* ]] || continue
  "scenario_$name"
done
table="| Scenario | Program | CPU | of one core | wakeups | Result | Budget | Met |
|---|---|---|---|---|---|---|---|$TABLE_ROWS"

report="# Running costs

Measured by \`make bench\` (\`$command\`) on $(date -u '+%Y-%m-%d %H:%M UTC'),
$(nproc) cores shared with other builds, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end.
The panel runs on Xvfb, connected to \`tessaloom-box\` at 9600 baud (960 bytes,
about 50 frames a second). In the same run picocom, gtkterm and a bare Qt
window of the panel's size, woken per frame and reading every 100 ms
(\`tessaloom_reference_reader\`), each read a box of their own at the same
rate, over the same windows of time as the panel. CPU is time on the CPU of
all threads, wakeups are their context switches; each is the median of
$REPEATS windows of ${SECONDS_CONNECTED} s, all of which are listed, since the
machine is shared and CPU figures are noisy: compare within one run. The
sensor window counts its draws itself, and the panel prints them when
\`--report-refreshes\` asks for it. Lost contact is timed at the box's end
(strace on \`tessaloom-box\`): from the last frame it wrote to the all-off it
read.

$table"
echo "$report"
mkdir -p "$(dirname "$OUT")"
# What follows the marker is written by hand, and kept.
marker="<!-- Written by hand from here on; make bench keeps it. -->"
notes=
[ -f "$OUT" ] && notes=$(sed -n "/^$marker\$/,\$p" "$OUT")
{
  printf '%s\n' "$report"
  [ -z "$notes" ] || printf '\n%s\n' "$notes"
} >"$OUT.new" && mv "$OUT.new" "$OUT"
echo
echo "written to ${OUT#"$root"/}; budgets met: $ALL_MET"
[ "$ALL_MET" = yes ]
