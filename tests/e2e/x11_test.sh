#!/usr/bin/env bash
# The Linux saver on X11 under Xvfb, at depth 24 and 16 (and 8, where it stays black): drawing into
# a window handed to it and onto the root, over the picture the screen showed; stopping on SIGTERM;
# closing full screen on pointer travel of more than 4 pixels; presenting without MIT-SHM;
# command-line settings that win over Hopfall.ini without being written to it.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

BUILD=${HOPFALL_BUILD:-$E2E_ROOT/build/linux}
HOPFALL="$BUILD/hopfall"
TEST_WINDOW="$BUILD/e2e/x11_test_window"
PICTURE="$E2E_TMP/picture.png"
# Where xscreensaver is installed, a window handed to the saver gets its picture from
# xscreensaver-getimage, which follows ~/.xscreensaver: let it grab the screen, as these cases expect.
export HOME="$E2E_TMP"
printf 'grabDesktopImages: True\n' >"$HOME/.xscreensaver"
# Where the test window lies: flakes must show inside it and nothing may change outside it.
WIN_X=100 WIN_Y=80 WIN_W=400 WIN_H=300
WIN_GEOMETRY="${WIN_W}x${WIN_H}+${WIN_X}+${WIN_Y}"

# differing A B GEOMETRY [FUZZ]: how many pixels of the region differ between two screenshots.
differing() {
  local fuzz=${4:-6%}
  convert "$1" -crop "$3" +repage "$E2E_TMP/crop-a.png"
  convert "$2" -crop "$3" +repage "$E2E_TMP/crop-b.png"
  compare -metric AE -fuzz "$fuzz" "$E2E_TMP/crop-a.png" "$E2E_TMP/crop-b.png" null: 2>&1 |
    sed 's/ .*//'
}

# Whole-screen difference with the window's region painted over in both, so only the outside counts.
differing_outside() {
  local mask=(-fill black -draw "rectangle $WIN_X,$WIN_Y $((WIN_X + WIN_W - 1)),$((WIN_Y + WIN_H - 1))")
  convert "$1" "${mask[@]}" "$E2E_TMP/out-a.png"
  convert "$2" "${mask[@]}" "$E2E_TMP/out-b.png"
  compare -metric AE -fuzz 6% "$E2E_TMP/out-a.png" "$E2E_TMP/out-b.png" null: 2>&1 | sed 's/ .*//'
}

between() { [[ $1 -ge $2 && $1 -le $3 ]]; }

# start_display DEPTH [Xvfb options...]: like start_xvfb, with extra server options.
start_display() {
  local depth=$1
  shift
  local fifo="$E2E_TMP/displayfd.$$"
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "800x600x${depth}" -nolisten tcp -noreset "$@" 3>"$fifo" \
    2>/dev/null &
  E2E_XVFB_PID=$!
  local number
  read -r -t 20 number <"$fifo"
  rm -f "$fifo"
  [[ -n "$number" ]] || return 1
  export DISPLAY=":$number"
  # The picture the saver is to fall over, as the root window's background.
  display -window root "$PICTURE" 2>/dev/null
  sleep 0.5
}

# run_hopfall ARGS...: the saver in the test's folder (where Hopfall.ini lies); PID in HOP_PID.
HOP_PID=""
run_hopfall() {
  (cd "$E2E_TMP" && exec "$HOPFALL" "$@") >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
  HOP_PID=$!
  track "$HOP_PID"
}

window_exists() { xwininfo -id "$1" >/dev/null 2>&1; }

stops_on_sigterm() {
  kill -TERM "$1" && wait_exit "$1" 1 && [[ $EXIT_CODE -eq 0 ]]
}

# Into a window another program made: flakes over the picture inside it, nothing outside it.
# HOW is "id" (-window-id) or "env" (-root with XSCREENSAVER_WINDOW, as xscreensaver runs it: its
# window stands in for the root).
window_case() {
  local depth=$1 how=$2 name="x11-d$1-$2"
  "$TEST_WINDOW" "$WIN_X" "$WIN_Y" "$WIN_W" "$WIN_H" >"$E2E_TMP/window-id" &
  local holder=$!
  track "$holder"
  for _ in $(seq 1 50); do [[ -s "$E2E_TMP/window-id" ]] && break; sleep 0.1; done
  local id
  id=$(cat "$E2E_TMP/window-id")
  screenshot "$name-before"
  if [[ $how == id ]]; then
    run_hopfall -window-id "$id" --count 60
  else
    XSCREENSAVER_WINDOW=$(printf '0x%x' "$id") run_hopfall -root --count 60
  fi
  sleep 2.5
  screenshot "$name-a"
  sleep 0.4
  screenshot "$name-b"
  local before="$ARTIFACTS/$name-before.png" a="$ARTIFACTS/$name-a.png" b="$ARTIFACTS/$name-b.png"
  local area=$((WIN_W * WIN_H)) over moved outside
  over=$(differing "$before" "$a" "$WIN_GEOMETRY")
  moved=$(differing "$a" "$b" "$WIN_GEOMETRY")
  outside=$(differing_outside "$before" "$a")
  log "depth $depth, $how: $over pixels differ from the picture, $moved moved, $outside outside"
  # Sixty sprites cover a few percent of the window; a wrong picture or format changes it all.
  check "$name: flakes over the screen's picture" between "$over" $((area / 200)) $((area / 3))
  check "$name: flakes move between screenshots" between "$moved" 200 $((area / 3))
  check "$name: nothing drawn outside the window" between "$outside" 0 0
  check "$name: SIGTERM stops it with 0 within a second" stops_on_sigterm "$HOP_PID"
  check "$name: the window is left to its owner" window_exists "$id"
  stop_pid "$holder"
}

# Full screen: a pointer travel of 4 leaves it running, one of 5 closes it with 0; so does a key.
full_screen_case() {
  local depth=$1 name="x11-d$1-full"
  xdotool mousemove 400 300
  sleep 0.2
  run_hopfall --count 40
  sleep 1.5
  screenshot "$name"
  xdotool mousemove 402 302
  sleep 0.5
  check "$name: a travel of 4 pixels does not close it" alive "$HOP_PID"
  xdotool mousemove 403 302
  check "$name: a travel of 5 pixels closes it" wait_exit "$HOP_PID" 2
  check "$name: exit code 0" test "$EXIT_CODE" = 0

  run_hopfall
  sleep 1.5
  xdotool key space
  check "$name: a key closes it" wait_exit "$HOP_PID" 2
}

# An ordinary window: the picture under it at start, flakes in it, Escape closes it.
window_mode_case() {
  local name="x11-window"
  run_hopfall --window 320x240 --count 30
  local id
  id=$(wait_for_window '^Hopfall$' 5)
  sleep 1.5
  screenshot "$name"
  local geometry
  geometry=$(xwininfo -id "$id" 2>/dev/null | awk '/-geometry/ { print $2 }')
  log "--window: window $id at $geometry"
  check "$name: a 320x240 window" test "${geometry%%+*}" = 320x240
  xdotool key --window "$id" Escape 2>/dev/null
  check "$name: Escape closes it with 0" wait_exit "$HOP_PID" 2
  check "$name: exit code 0" test "$EXIT_CODE" = 0
}

# The settings file says desktop picture; --black wins for this run and the file stays as it was.
override_case() {
  local name="x11-override"
  printf '[HOPFALL2]\nCHRNUM=20\nPTNNUM=1\n' >"$E2E_TMP/Hopfall.ini"
  cp "$E2E_TMP/Hopfall.ini" "$E2E_TMP/Hopfall.ini.orig"
  run_hopfall -root --black --count 20
  sleep 1.5
  screenshot "$name"
  stop_pid "$HOP_PID"
  local dark
  dark=$(convert "$ARTIFACTS/$name.png" -fuzz 3% -fill white +opaque black -fill black -opaque black \
    -format '%[fx:1-mean]' info:)
  log "--black: share of black pixels $dark"
  check "$name: --black wins over PTNNUM=1" awk -v d="$dark" 'BEGIN { exit !(d > 0.9) }'
  check "$name: Hopfall.ini is not written" cmp -s "$E2E_TMP/Hopfall.ini" "$E2E_TMP/Hopfall.ini.orig"
  rm -f "$E2E_TMP/Hopfall.ini"
}

if [[ ! -x "$HOPFALL" || ! -x "$TEST_WINDOW" ]]; then
  fail "x11: build" "no $HOPFALL or $TEST_WINDOW: build first"
  summary
  exit 1
fi
if ! "$HOPFALL" --help 2>/dev/null | grep -q -- '-window-id'; then
  fail "x11: host" "$HOPFALL --help does not offer -window-id: the X11 host is not built in"
  summary
  exit 1
fi

convert -size 800x600 -seed 7 plasma:fractal "$PICTURE"

# Bad options: one line on stderr and exit code 2, before any display is touched.
for bad in "--count 19" "--count 201" "--count x" "--window 10x10" "-window-id 0" "--sparkle" \
  "-root --window"; do
  # shellcheck disable=SC2086
  DISPLAY= "$HOPFALL" $bad >/dev/null 2>"$E2E_TMP/stderr"
  code=$?
  check "x11: '$bad' is refused with exit code 2 and one line" \
    test "$code" = 2 -a "$(wc -l <"$E2E_TMP/stderr")" = 1
done

for depth in 24 16; do
  start_display "$depth" || { fail "x11-d$depth" "Xvfb did not start"; continue; }
  if [[ $depth == 24 ]]; then window_case 24 id; else window_case 16 env; fi
  full_screen_case "$depth"
  if [[ $depth == 24 ]]; then
    override_case
    window_mode_case
  fi
  stop_xvfb
done

# A server without shared memory (as a remote display is): plain images, same frames.
if start_display 24 -extension MIT-SHM; then
  screenshot x11-noshm-before
  run_hopfall -root --count 60
  sleep 2.5
  screenshot x11-noshm
  over=$(differing "$ARTIFACTS/x11-noshm-before.png" "$ARTIFACTS/x11-noshm.png" 800x600+0+0)
  log "without MIT-SHM: $over pixels differ from the picture"
  check "x11-noshm: flakes over the picture without MIT-SHM" between "$over" 1000 160000
  check "x11-noshm: SIGTERM stops it with 0" stops_on_sigterm "$HOP_PID"
  stop_xvfb
fi

# 8 bits per pixel: the saver stays black and idle, and still stops on SIGTERM.
if start_display 8; then
  run_hopfall -root
  sleep 1
  screenshot x11-d8
  mean=$(image_mean "$ARTIFACTS/x11-d8.png")
  check "x11-d8: the root stays black" awk -v m="$mean" 'BEGIN { exit !(m < 0.01) }'
  check "x11-d8: SIGTERM stops it with 0" stops_on_sigterm "$HOP_PID"
  stop_xvfb
fi

summary
