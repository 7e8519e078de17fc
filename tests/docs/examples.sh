#!/usr/bin/env bash
# Runs the examples of README.md and of the three manual pages as printed,
# against the simulated box, with a temporary HOME and without
# XDG_RUNTIME_DIR (a root shell, su, ssh), then the README's again with one.
# Every example block of the README and every example line of the manuals
# is either run here or named below with the reason it is not, so a new
# example without a run fails the test.
#
#   examples.sh SOURCE_DIR TESSALOOM TESSALOOM_BOX TESSALOOM_CTL [PART...]
#
# The PARTs (all of them when none is named) run one after the other; each
# has a HOME, a temporary directory and a runtime directory of its own, so
# that runs of different parts go side by side.
set -u

src=$1
panel=$2
box=$3
ctl=$4
shift 4
parts=("$@")
all_parts=(readme-box readme-alias readme-ctl readme-ctl-runtime readme-listed man-box man-ctl
  man-panel interactive elsewhere)
[ ${#parts[@]} -gt 0 ] || parts=("${all_parts[@]}")

# fail, wait_for (up to 10 s); a failure is counted and the run goes on.
FAIL_GOES_ON=1
TIMEOUT=10
. "$src/tests/support/helpers.sh"
failures=0
ok() { echo "   ok: $*"; }

for tool in man col script timeout; do
  command -v "$tool" >/dev/null || {
    echo "SKIPPED: $tool is missing"
    exit 77
  }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-examples.XXXXXX")
pids=()
cleanup() {
  stop_boxes
  rm -rf "$work"
}
trap cleanup EXIT

# The programs where make run leaves them, in a tree of their own, and on
# PATH as installed.
tree=$work/tree
mkdir -p "$tree/build/app/sim" "$tree/build/app/cli" "$tree/build/app/app" "$work/bin" \
  "$work/home" "$work/tmp"
ln -s "$box" "$tree/build/app/sim/tessaloom-box"
ln -s "$ctl" "$tree/build/app/cli/tessaloom-ctl"
ln -s "$panel" "$tree/build/app/app/tessaloom"
for program in "$box" "$ctl" "$panel"; do ln -s "$program" "$work/bin/"; done
cp "$src/app/run-with-sim.sh" "$tree/run-with-sim.sh"

export HOME=$work/home TMPDIR=$work/tmp PATH=$work/bin:$PATH QT_QPA_PLATFORM=offscreen
unset XDG_RUNTIME_DIR XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY
# No session bus: without an address Qt would start one of its own
# (dbus-launch --autolaunch) and leave it running.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tessaloom-docs-no-bus
own_ports=$TMPDIR/tessaloom-$(id -u)/tessaloom/ports

# start_listed_box OUT LINE: runs a printed line that starts a box, in the
# background; its output goes to OUT.
start_listed_box() {
  local out=$1 line=$2
  # The command alone: without its comment and the & that the job gives.
  local command=${line%%#*}
  command=${command%"${command##*[![:space:]]}"}
  command=${command%&}
  (cd "$tree" && exec bash -c "exec $command") >"$out" 2>"$out.err" </dev/null &
  pids+=($!)
  wait_for "\"$line\" to print its terminal" grep -q '^/dev/pts/' "$out"
}

stop_boxes() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  pids=()
}

# --- The README ----------------------------------------------------------------

# Its example blocks, fenced or indented by four spaces, each as one file.
blocks=$work/blocks
mkdir -p "$blocks"
awk -v dir="$blocks" '
  function close_block() { if (open) { close(file); open = 0 } }
  function new_block() { n++; file = sprintf("%s/%02d", dir, n); open = 1 }
  /^```/ {
    if (fenced) { fenced = 0; close_block() } else { fenced = 1; new_block() }
    blank = 0; next
  }
  fenced { print > file; next }
  /^    / && (open || (blank && /^    [^ ]/)) {
    if (!open) new_block()
    print substr($0, 5) > file; next
  }
  { close_block(); blank = ($0 == "") }
' "$src/README.md"

readme_block() {
  # The block whose first line starts with $1.
  local file
  for file in "$blocks"/*; do
    if [ "$(head -n 1 "$file")" != "${1}" ] && [[ "$(head -n 1 "$file")" != "$1"* ]]; then
      continue
    fi
    echo "$file"
    return 0
  done
  return 1
}

# Blocks not run here: each needs root, the network, a display, a real
# adapter or the package build, which other tests cover or no test can.
not_run=(
  "sudo apt-get install make|installs a Debian package as root; then make run, which is named next"
  "make run|builds in the source tree and opens the window; run-with-sim.sh is run below"
  "make package|builds the package (tests/install checks it)"
  "cmake --preset package|a release build and an install as root"
  "sudo xargs rm|removes an installed tree as root"
  "sudo usermod|changes the groups of the machine's users"
  "sudo systemctl stop ModemManager|stops a system service"
  "sudo fuser -v|lists other users' processes as root"
  "tessaloom-ctl --port COM5|a Windows Command Prompt's; tests/win32/ctl-wine.sh runs tessaloom-ctl.exe under Wine"
  "ms,value1|the CSV format, which the CSV example's output is checked against"
)
is_not_run() {
  local entry
  for entry in "${not_run[@]}"; do
    [[ "$(head -n 1 "$1")" == "${entry%%|*}"* ]] && return 0
  done
  return 1
}

# The README's blocks that are run here, by the start of their first line.
run_blocks=("tessaloom-box " "mkdir -p -m 700 ~/.config/tessaloom" "build/app/sim/tessaloom-box")

# The simulator's own block: each line starts a box that publishes its name.
part_readme_box() {
  if file=$(readme_block "tessaloom-box "); then
    n=0
    while IFS= read -r line; do
      n=$((n + 1))
      start_listed_box "$work/sim$n.out" "$line"
      port=COM4
      [[ "$line" == *"--port COM7"* ]] && port=COM7
      if [ -L "$own_ports/$port" ]; then
        ok "\"$line\" publishes $port in the private runtime directory"
      else
        fail "\"$line\" published no $port in $own_ports"
      fi
      [ -s "$work/sim$n.out.err" ] && fail "\"$line\" said: $(cat "$work/sim$n.out.err")"
      if tessaloom-ctl --port "$port" on A >/dev/null 2>"$work/ctl.err"; then
        ok "tessaloom-ctl reaches the box of \"$line\""
      else
        fail "tessaloom-ctl did not reach \"$line\": $(cat "$work/ctl.err")"
      fi
      stop_boxes
    done <"$file"
  else
    fail "the README has no tessaloom-box example block"
  fi
}

# An alias for a real adapter: made as printed, it is followed and nothing else.
part_readme_alias() {
  if file=$(readme_block "mkdir -p -m 700 ~/.config/tessaloom"); then
    if (cd "$tree" && bash -e "$file") 2>"$work/alias.err"; then
      tessaloom-ctl on A 2>"$work/alias.err"
      status=$?
      if [ "$status" -eq 3 ] && grep -q "its alias $HOME/.config/tessaloom/ports/COM4 leads to" \
        "$work/alias.err"; then
        ok "the README's alias is followed, and an unplugged adapter is named"
      else
        fail "the README's alias: status $status, $(cat "$work/alias.err")"
      fi
    else
      fail "the README's alias commands failed: $(cat "$work/alias.err")"
    fi
    rm -rf "$HOME/.config"
  else
    fail "the README has no alias example"
  fi
}

# The tessaloom-ctl block, whole, as a script, once without a runtime
# directory and once with one.
run_ctl_block() {
  local file=$1 label=$2
  rm -f "$HOME/sensors.csv"
  # timeout leads a process group of its own: the box of a block that
  # stopped early goes with it.
  (cd "$tree" && exec timeout 120 bash -e "$file") >"$work/block.out" 2>"$work/block.err" &
  local group=$!
  wait "$group"
  local status=$?
  kill -- -"$group" 2>/dev/null
  if [ "$status" -ne 0 ]; then
    fail "the README's tessaloom-ctl examples ($label) ended with $status: $(cat "$work/block.err")"
    return
  fi
  [ -s "$work/block.err" ] && fail "the README's tessaloom-ctl examples ($label) said: $(cat "$work/block.err")"
  local header
  header=$(sed -n 's/^    \(ms,value1,.*stopbit\)$/\1/p' "$src/README.md" | head -n 1)
  local expanded=ms
  for field in value touch phase count; do
    for i in 1 2 3 4 5 6 7 8; do expanded="$expanded,$field$i"; done
  done
  expanded="$expanded,stopbit"
  [ "$header" = "ms,value1,...,value8,touch1,...,touch8,phase1,...,phase8,count1,...,count8,stopbit" ] ||
    fail "the README's CSV header reads $header"
  if [ "$(head -n 1 "$HOME/sensors.csv" 2>/dev/null)" = "$expanded" ] &&
    [ "$(wc -l <"$HOME/sensors.csv")" -ge 3 ]; then
    ok "the CSV example ($label) wrote the README's header and lines, in HOME"
  else
    fail "the CSV example ($label) wrote: $(head -n 2 "$HOME/sensors.csv" 2>&1)"
  fi
  [ -n "$(cd "$tree" && find . -newer "$file" -type f)" ] &&
    fail "the examples ($label) left files in the tree: $(cd "$tree" && find . -newer "$file" -type f)"
  if [ "$(grep -c '^{"ms":[0-9]*,"values":' "$work/block.out")" -eq 3 ]; then
    ok "the JSON example ($label) printed three readings"
  else
    fail "the JSON example ($label) printed: $(cat "$work/block.out")"
  fi
}
# make run's script on a private X server, as a newcomer leaves it running:
# its box on COM4 and its window connected to it, so that the window holds
# COM4. Sets run_group, the script's process group (timeout leads it).
start_make_run() {
  local log=$1
  (cd "$tree" && QT_QPA_PLATFORM=xcb exec timeout 300 bash run-with-sim.sh build/app) \
    >"$log" 2>"$log.err" </dev/null &
  run_group=$!
}
# The visible windows titled exactly $1.
titled() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null; }
one_titled() { [ "$(titled "$1" | wc -l)" -eq 1 ]; }
# Presses "Connect" of the one window titled "Tessaloom": without a window
# manager the window's origin is its inside's.
press_connect() {
  local window
  window=$(titled Tessaloom) || return 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove --sync $((X + 16 + 55)) $((Y + 18 + 11)) click 1
}
stop_make_run() {
  # The window's end, as its close would: the script then stops its box.
  pkill -TERM -P "$(pgrep -P "$1" -x bash | head -n 1)" -x tessaloom 2>/dev/null
  wait "$1" 2>/dev/null
  kill -- -"$1" 2>/dev/null
}

part_readme_ctl() {
  local file
  file=$(readme_block "build/app/sim/tessaloom-box") || {
    fail "the README has no tessaloom-ctl example block"
    return
  }
  for tool in Xvfb xdotool pgrep; do
    command -v "$tool" >/dev/null || {
      echo "SKIPPED: $tool is missing"
      exit 77
    }
  done
  # start_xvfb, and a bus of the program's own or none.
  . "$src/tests/e2e/x-server.sh"
  export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tessaloom-docs-no-bus
  start_xvfb "$work/xvfb.log" || return
  pids+=("$xvfb_pid")

  start_make_run "$work/run1.out"
  local first=$run_group
  wait_for "make run's window" one_titled Tessaloom &&
    wait_for "make run to name its box" grep -q '^Simulated box on COM4 (/dev/pts/' "$work/run1.out" &&
    press_connect && wait_for "make run's window to connect" one_titled "Tessaloom - COM4"
  tessaloom-ctl on A >/dev/null 2>"$work/held.err"
  if [ $? -eq 3 ] && grep -q "COM4 .*in use by tessaloom" "$work/held.err"; then
    ok "make run's window holds COM4"
  else
    fail "make run's window does not hold COM4: $(cat "$work/held.err" "$work/run1.out.err")"
  fi

  # A second make run beside the first: its box cannot take COM4, and the
  # script says what it got instead; its window opens that.
  start_make_run "$work/run2.out"
  if wait_for "the second make run to name its box" grep -q '^The window opens that path' \
    "$work/run2.out" &&
    grep -q '^Simulated box on /dev/pts/[0-9]*, not COM4: the port name COM4 is published by another running program' \
      "$work/run2.out.err" && ! grep -q 'on COM4' "$work/run2.out"; then
    ok "a second make run says the name its box got"
  else
    fail "the second make run said: $(cat "$work/run2.out" "$work/run2.out.err")"
  fi
  wait_for "the second window" one_titled Tessaloom
  stop_make_run "$run_group"

  run_ctl_block "$file" "no XDG_RUNTIME_DIR, beside make run's window"
  stop_make_run "$first"
}
part_readme_ctl_runtime() {
  if file=$(readme_block "build/app/sim/tessaloom-box"); then
    mkdir -m 700 "$work/run"
    XDG_RUNTIME_DIR=$work/run run_ctl_block "$file" "with XDG_RUNTIME_DIR"
  else
    fail "the README has no tessaloom-ctl example block"
  fi
}

part_readme_listed() {
  local ran=() start
  for start in "${run_blocks[@]}"; do
    file=$(readme_block "$start") && ran+=("$file")
  done
  for file in "$blocks"/*; do
    [[ " ${ran[*]} " == *" $file "* ]] && continue
    is_not_run "$file" && continue
    fail "a README example that is neither run nor named as not run: $(head -n 1 "$file")"
  done

  # make run's script without a display: its one line, and a failure.
  (cd "$tree" && unset QT_QPA_PLATFORM && bash run-with-sim.sh build/app) >"$work/run.out" 2>"$work/run.err" </dev/null
  status=$?
  if [ "$status" -ne 0 ] && [ "$(wc -l <"$work/run.err")" -eq 1 ] && [ ! -s "$work/run.out" ] &&
    grep -q "No display" "$work/run.err"; then
    ok "make run without a display says so in one line and fails"
  else
    fail "make run without a display: status $status, $(cat "$work/run.out" "$work/run.err")"
  fi
}

# --- The manual pages --------------------------------------------------------

# The example lines of a page: the indented lines of its EXAMPLES section.
examples_of() {
  LC_ALL=C MANWIDTH=200 man -l "$1" 2>/dev/null | col -bx |
    sed -n '/^EXAMPLES/,/^[A-Z]/{/^ \{10,\}[^ ]/p}' |
    sed 's/^[[:space:]]*//'
}
# Every example line of a page must be one of those given.
check_listed() {
  local page=$1
  shift
  local line
  while IFS= read -r line; do
    local found=0 known
    for known in "$@"; do [ "$line" = "$known" ] && found=1; done
    [ "$found" -eq 1 ] || fail "$(basename "$page"): an example that is not run: $line"
  done < <(examples_of "$page")
}
has_example() {
  examples_of "$1" | grep -qxF -- "$2" || fail "$(basename "$1") no longer shows: $2"
}

# tessaloom-box(1)
box_page=$src/sim/tessaloom-box.1
box_lines=("tessaloom-box                      # publishes COM4" "tessaloom-box --port COM7 --fast"
  "tessaloom-box --quiet --press 1 &  # in the background, input 1 pressed")
part_man_box() {
  local page=$box_page
  check_listed "$page" "${box_lines[@]}"
  n=0
  for line in "${box_lines[@]}"; do
    has_example "$page" "$line"
    n=$((n + 1))
    start_listed_box "$work/man-box$n.out" "$line"
    port=COM4
    [[ "$line" == *"--port COM7"* ]] && port=COM7
    tessaloom-ctl --port "$port" on A 2>"$work/ctl.err" >/dev/null ||
      fail "tessaloom-box(1): \"$line\" not reached: $(cat "$work/ctl.err")"
    [ -s "$work/man-box$n.out.err" ] && fail "\"$line\" said: $(cat "$work/man-box$n.out.err")"
  stop_boxes
  done
  ok "tessaloom-box(1)'s examples start boxes that tessaloom-ctl reaches"
}

# tessaloom-ctl(1), against the box of tessaloom-box(1)'s last example, with
# input 1 pressed.
part_man_ctl() {
  start_listed_box "$work/man-ctl-box.out" "${box_lines[-1]}"
  local page=$src/cli/tessaloom-ctl.1
  ctl_lines=("tessaloom-ctl on A \\; wait 2000" "tessaloom-ctl watch --csv --seconds 10 > ~/sensors.csv"
    "tessaloom-ctl on A B \\; until 1 touch --timeout 60000"
    "tessaloom-ctl --json watch | head -3")
  lamps=("# lamps on C and D, in turn" "on C" "wait 500" "off C ; on D" "wait 500")
  check_listed "$page" "${ctl_lines[@]}" "${lamps[@]}"
  rm -f "$HOME/sensors.csv"
  for line in "${ctl_lines[@]}"; do
    has_example "$page" "$line"
    (cd "$tree" && timeout 60 bash -c "$line"'; echo "${PIPESTATUS[0]}" >&3' 3>"$work/status") \
      >"$work/man-ctl.out" 2>"$work/man-ctl.err"
    status=$(cat "$work/status")
    expected=0
    [[ "$line" == *"| head"* ]] && expected=141
    if [ "$status" = "$expected" ] && [ ! -s "$work/man-ctl.err" ]; then
      ok "tessaloom-ctl(1): \"$line\" ends with $expected"
    else
      fail "tessaloom-ctl(1): \"$line\" ended with $status: $(cat "$work/man-ctl.err")"
    fi
  done
  [ "$(head -c 3 "$HOME/sensors.csv" 2>/dev/null)" = "ms," ] ||
    fail "tessaloom-ctl(1)'s CSV example wrote no CSV to HOME"
  for line in "${lamps[@]}"; do
    has_example "$page" "$line"
    echo "$line"
  done >"$work/lamps.txt"
  if (cd "$work" && tessaloom-ctl run lamps.txt) 2>"$work/lamps.err"; then
    ok "tessaloom-ctl(1)'s lamp script runs"
  else
    fail "tessaloom-ctl(1)'s lamp script: $(cat "$work/lamps.err")"
  fi
  stop_boxes
}

# tessaloom(1): the box in the background, then the panel, which stays up.
part_man_panel() {
  local page=$src/app/tessaloom.1
  panel_lines=("tessaloom-box &" "tessaloom" "tessaloom --port /dev/ttyUSB0")
  check_listed "$page" "${panel_lines[@]}"
  for line in "${panel_lines[@]}"; do has_example "$page" "$line"; done
  start_listed_box "$work/panel-box.out" "tessaloom-box &"
  for line in "tessaloom" "tessaloom --port /dev/ttyUSB0"; do
    (cd "$tree" && timeout 3 bash -c "exec $line") >"$work/panel.out" 2>"$work/panel.err" </dev/null
    status=$?
    # Qt's own notes, on the missing runtime directory and of the offscreen
    # platform, are not the panel's.
    grep -v -e "^QStandardPaths: XDG_RUNTIME_DIR not set" \
      -e "^This plugin does not support propagateSizeHints()" "$work/panel.err" >"$work/panel.own"
    if [ "$status" -eq 124 ] && [ ! -s "$work/panel.own" ]; then
      ok "tessaloom(1): \"$line\" opens its window and stays"
    else
      fail "tessaloom(1): \"$line\" ended with $status: $(cat "$work/panel.err")"
    fi
  done
  tessaloom-ctl on A 2>"$work/ctl.err" ||
    fail "tessaloom(1): the box of \"tessaloom-box &\" is not reached: $(cat "$work/ctl.err")"
  stop_boxes
}

# Started with & from an interactive shell, the box keeps the terminal as its
# standard input but may not read it: it goes on quietly.
part_interactive() {
  timeout 20 script -qec "bash --norc --noprofile -i -c 'tessaloom-box --quiet & sleep 1; kill %1; wait'" \
    /dev/null >"$work/interactive.out" 2>&1
  if grep -q "/dev/pts/" "$work/interactive.out" &&
    ! grep -q "tessaloom-box:" "$work/interactive.out"; then
    ok "tessaloom-box & from an interactive shell says nothing alarming"
  else
    fail "tessaloom-box & from an interactive shell: $(tr -d '\r' <"$work/interactive.out")"
  fi
}

# --- A box published where this program does not look ---------------------------
part_elsewhere() {
  start_listed_box "$work/elsewhere.out" "tessaloom-box --quiet"
  mkdir -p -m 700 "$work/other"
  XDG_RUNTIME_DIR=$work/other tessaloom-ctl on A 2>"$work/elsewhere.err"
  status=$?
  if [ "$status" -eq 3 ] || [ "$status" -eq 4 ]; then
    if grep -q "A simulator publishes COM4 as $own_ports/COM4" "$work/elsewhere.err"; then
      ok "a box publishing in another runtime directory is named, with what to set"
    else
      fail "the box elsewhere is not named: $(cat "$work/elsewhere.err")"
    fi
  else
    fail "with another runtime directory: status $status, $(cat "$work/elsewhere.err")"
  fi
  stop_boxes
}

for part in "${parts[@]}"; do
  [[ " ${all_parts[*]} " == *" $part "* ]] || { echo "examples.sh: no part $part" >&2; exit 2; }
  echo "== $part"
  "part_${part//-/_}"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all examples ran as printed"
