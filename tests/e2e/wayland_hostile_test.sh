#!/usr/bin/env bash
# hopfall started where WAYLAND_DISPLAY names a socket whose compositor never answers: one that
# listens and never accepts, one that accepts and never answers, one that sends half a message.
# Each is answered within the saver's deadline with one line naming the compositor: exit 1 with
# no X server or with --wayland, the saver on X11 (Xvfb) where the host was not forced. And
# WAYLAND_DISPLAY set without XDG_RUNTIME_DIR: one line that says so. No
# compositor is needed, nor root: the sockets are tests/e2e/wayland/hostile_compositor's.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

BUILD=${HOPFALL_BUILD:-$E2E_ROOT/build/linux}
HOPFALL="$BUILD/hopfall"
HOSTILE="$BUILD/e2e/hostile_compositor"
# The saver waits this long for a compositor's first answers; the cases allow it some room.
DEADLINE_MS=5000
SLACK_MS=3000

for program in "$HOPFALL" "$HOSTILE"; do
  if [[ ! -x "$program" ]]; then
    fail "wayland-hostile: build" "no $program: build first"
    summary
    exit 1
  fi
done

RUNTIME="$E2E_TMP/run"
mkdir -m 700 "$RUNTIME"
export HOME="$E2E_TMP"
start_xvfb 24 640x480 || exit 1
X_DISPLAY=$DISPLAY

# run_against MODE NAME DISPLAY ARGS...: the saver against a fresh hostile socket, with DISPLAY
# set to DISPLAY (empty: unset); waits for its end at most the deadline and the slack. Its time
# in TOOK (ms), its exit code in EXIT_CODE (empty while it still runs), its pid in HOP_PID.
HOP_PID=""
TOOK=""
run_against() {
  local mode=$1 name=$2 display=$3
  shift 3
  "$HOSTILE" "$mode" "$RUNTIME/wayland-hostile" >"$E2E_TMP/hostile.out" 2>&1 &
  HOSTILE_PID=$!
  track "$HOSTILE_PID"
  for _ in $(seq 1 50); do
    [[ -s "$E2E_TMP/hostile.out" ]] && break
    sleep 0.1
  done
  local started
  started=$(date +%s%N)
  (
    cd "$E2E_TMP" &&
      exec env -u DISPLAY ${display:+DISPLAY=$display} XDG_RUNTIME_DIR="$RUNTIME" \
        WAYLAND_DISPLAY=wayland-hostile "$HOPFALL" "$@"
  ) >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
  HOP_PID=$!
  track "$HOP_PID"
  EXIT_CODE=""
  if wait_exit "$HOP_PID" $(((DEADLINE_MS + SLACK_MS) / 1000)); then
    TOOK=$((($(date +%s%N) - started) / 1000000))
  fi
  cp "$E2E_TMP/stderr" "$ARTIFACTS/wl-hostile-$name.err"
}

end_hostile() {
  stop_pid "$HOSTILE_PID"
  rm -f "$RUNTIME/wayland-hostile"
}

# one_line_naming: the saver wrote one line on stderr, and it names the compositor's socket.
one_line_naming() {
  [[ $(wc -l <"$E2E_TMP/stderr") == 1 ]] && grep -q 'wayland-hostile' "$E2E_TMP/stderr"
}

window_shows() { wait_for_window '^Hopfall$' 10 >/dev/null; }

for mode in listen silent partial; do
  name="$mode-alone"
  run_against "$mode" "$name" "" --black
  if [[ -n $EXIT_CODE ]]; then
    check "wl-hostile $name: exit 1 (got $EXIT_CODE in $TOOK ms)" test "$EXIT_CODE" = 1
    check "wl-hostile $name: within the deadline ($TOOK ms)" test "$TOOK" -le $((DEADLINE_MS + SLACK_MS))
  else
    fail "wl-hostile $name" "still running after $(((DEADLINE_MS + SLACK_MS) / 1000)) s"
    stop_pid "$HOP_PID"
  fi
  check "wl-hostile $name: one line naming the compositor ($(head -c 160 "$E2E_TMP/stderr"))" \
    one_line_naming
  end_hostile

  name="$mode-forced"
  run_against "$mode" "$name" "$X_DISPLAY" --wayland --black
  if [[ -n $EXIT_CODE ]]; then
    check "wl-hostile $name: --wayland with an X server: exit 1 (got $EXIT_CODE in $TOOK ms)" \
      test "$EXIT_CODE" = 1
  else
    fail "wl-hostile $name" "--wayland: still running after $(((DEADLINE_MS + SLACK_MS) / 1000)) s"
    stop_pid "$HOP_PID"
  fi
  check "wl-hostile $name: one line naming the compositor ($(head -c 160 "$E2E_TMP/stderr"))" \
    one_line_naming
  end_hostile

  # Not forced, with an X server: the saver goes on there, after its line.
  name="$mode-fallback"
  run_against "$mode" "$name" "$X_DISPLAY" --window 320x240 --black
  if [[ -z $EXIT_CODE ]]; then
    check "wl-hostile $name: runs on, its window on the X server" window_shows
    check "wl-hostile $name: one line naming the compositor ($(head -c 160 "$E2E_TMP/stderr"))" \
      one_line_naming
    check "wl-hostile $name: SIGTERM ends it with 0" \
      eval 'kill -TERM "$HOP_PID" && wait_exit "$HOP_PID" 5 && [[ $EXIT_CODE == 0 ]]'
  else
    fail "wl-hostile $name" "ended (exit $EXIT_CODE) instead of running on X11: $(head -c 160 "$E2E_TMP/stderr")"
  fi
  stop_pid "$HOP_PID"
  end_hostile
done

# WAYLAND_DISPLAY set and XDG_RUNTIME_DIR, where its socket lies, not: one line of ours that
# names both (libwayland's own says nothing of Wayland), and none where X11 takes over.
env -u DISPLAY -u XDG_RUNTIME_DIR WAYLAND_DISPLAY=wayland-1 "$HOPFALL" --black \
  >/dev/null 2>"$E2E_TMP/stderr"
code=$?
check "wl-hostile: no XDG_RUNTIME_DIR: exit 1 (got $code)" test "$code" = 1
check "wl-hostile: no XDG_RUNTIME_DIR: one line about Wayland ($(head -n 1 "$E2E_TMP/stderr"))" \
  eval '[[ $(wc -l <"$E2E_TMP/stderr") == 1 ]] && grep -q "XDG_RUNTIME_DIR.*Wayland" "$E2E_TMP/stderr"'
(cd "$E2E_TMP" && exec env -u XDG_RUNTIME_DIR DISPLAY="$X_DISPLAY" WAYLAND_DISPLAY=wayland-1 \
  "$HOPFALL" --window 320x240 --black) >/dev/null 2>"$E2E_TMP/stderr" &
HOP_PID=$!
track "$HOP_PID"
check "wl-hostile: no XDG_RUNTIME_DIR, an X server: runs there" window_shows
check "wl-hostile: no XDG_RUNTIME_DIR, an X server: nothing said ($(head -n 1 "$E2E_TMP/stderr"))" \
  test ! -s "$E2E_TMP/stderr"
stop_pid "$HOP_PID"
summary
