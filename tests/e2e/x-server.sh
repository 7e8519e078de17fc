# Sourced by the end-to-end scripts: a private X server, and whether a child
# still runs. The caller defines fail and TIMEOUT.

# Whether a child still runs; one that has ended but is not yet reaped has
# not, though kill -0 still finds it.
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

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
start_xvfb() {
  local log=$1 first=$((100 + ($$ + RANDOM) % 400)) n
  for n in $(seq "$first" $((first + 40))); do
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
