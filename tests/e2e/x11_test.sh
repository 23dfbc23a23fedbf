#!/usr/bin/env bash
# The Linux saver on X11 under Xvfb, at depth 24 and 16 (and 8, where it stays black): drawing into
# a window handed to it and onto the root, over the picture the screen showed; stopping on SIGTERM;
# closing full screen on pointer travel of more than 4 pixels; presenting without MIT-SHM;
# command-line settings that win over Hopfall.ini without being written to it. The picture from
# the first moment; exit 1 when the server dies; SIGTERM answered with the server stopped and in a
# storm; following the screen or the window to a new size; windows and roots too large refused,
# the largest window taken; a window destroyed while the saver starts. xscreensaver's options for
# every hack (-display and -fps honoured, the rest taken with a note); --window under a window
# manager (openbox), the picture where the window really lies and following a resize; the server
# killed 20 times, one line each time; one full-screen saver a display (a second ends at once with
# exit 0, one on the root is not counted). PTNNUM=2 in the file runs no picture helper. A window
# made 16000x16000 under the running saver; a picture helper that hangs, and nothing of it left
# after kill -KILL of the saver. The main cases again with the sanitizer build.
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

# Whole-screen difference with the window's region painted over in both, so only the outside counts.
differing_outside() {
  local mask=(-fill black -draw "rectangle $WIN_X,$WIN_Y $((WIN_X + WIN_W - 1)),$((WIN_Y + WIN_H - 1))")
  convert "$1" "${mask[@]}" "$E2E_TMP/out-a.png"
  convert "$2" "${mask[@]}" "$E2E_TMP/out-b.png"
  compare -metric AE -fuzz 6% "$E2E_TMP/out-a.png" "$E2E_TMP/out-b.png" null: 2>&1 | sed 's/ .*//'
}

# start_display DEPTH [Xvfb options...]: like start_xvfb, with extra server options; the screen
# is SCREEN_SIZE (800x600 unless set).
start_display() {
  local depth=$1
  shift
  local fifo="$E2E_TMP/displayfd.$$"
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${SCREEN_SIZE:-800x600}x${depth}" -nolisten tcp -noreset "$@" \
    3>"$fifo" 2>/dev/null &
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

# window_info ID: xwininfo of the window; nothing for no ID (xwininfo -id "" waits for a click).
window_info() { [[ -n $1 ]] && xwininfo -id "$1"; }
window_exists() { window_info "$1" >/dev/null 2>&1; }

# The server killed outright, as when it crashes; its lock and socket are left behind, so remove
# them as its own exit would have.
kill_display() {
  local number=${DISPLAY#:}
  kill -KILL "$E2E_XVFB_PID" 2>/dev/null
  wait "$E2E_XVFB_PID" 2>/dev/null
  E2E_XVFB_PID=""
  rm -f "/tmp/.X$number-lock" "/tmp/.X11-unix/X$number"
}

# stderr_says TEXT: the saver wrote exactly one line on stderr, and it holds TEXT.
stderr_says() {
  [[ $(wc -l <"$E2E_TMP/stderr") == 1 ]] && grep -q -- "$1" "$E2E_TMP/stderr"
}

# black_share FILE [GEOMETRY]: the share of (nearly) black pixels in the screenshot or a region.
black_share() {
  convert "$1" ${2:+-crop "$2" +repage} -fuzz 3% -fill white +opaque black -fill black \
    -opaque black -format '%[fx:1-mean]' info:
}

more_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

window_geometry() { window_info "$1" 2>/dev/null | awk '/-geometry/ { print $2 }'; }

stops_on_sigterm() {
  kill -TERM "$1" && wait_exit "$1" 5 && [[ $EXIT_CODE -eq 0 ]]
}

# Into a window another program made: flakes over the picture inside it, nothing outside it.
# HOW is "id" (-window-id) or "env" (-root with XSCREENSAVER_WINDOW, as xscreensaver runs it: its
# window stands in for the root).
window_case() {
  local depth=$1 how=$2 name="x11-d$1-$2"
  hold_window "$WIN_X" "$WIN_Y" "$WIN_W" "$WIN_H"
  local holder=$HOLDER id=$HELD
  screenshot "$name-before"
  if [[ $how == id ]]; then
    run_hopfall -window-id "$id" --count 60
  else
    XSCREENSAVER_WINDOW=$(printf '0x%x' "$id") run_hopfall -root --count 60
  fi
  sleep 2.5
  local before="$ARTIFACTS/$name-before.png" a="$ARTIFACTS/$name-a.png" b="$ARTIFACTS/$name-b.png"
  local area=$((WIN_W * WIN_H)) over moved outside
  # xscreensaver-getimage may take seconds on a busy machine before the first frame.
  window_drawn() { [[ $(differing "$before" "$a" "$WIN_GEOMETRY") -ge $((area / 200)) ]]; }
  until_drawn 20 "screenshot $name-a" window_drawn || true
  sleep 0.4
  screenshot "$name-b"
  over=$(differing "$before" "$a" "$WIN_GEOMETRY")
  moved=$(differing "$a" "$b" "$WIN_GEOMETRY")
  outside=$(differing_outside "$before" "$a")
  log "depth $depth, $how: $over pixels differ from the picture, $moved moved, $outside outside"
  # Sixty sprites cover a few percent of the window; a wrong picture or format changes it all.
  check "$name: flakes over the screen's picture" between "$over" $((area / 200)) $((area / 3))
  check "$name: flakes move between screenshots" between "$moved" 200 $((area / 3))
  check "$name: nothing drawn outside the window" between "$outside" 0 0
  check "$name: SIGTERM stops it with 0" stops_on_sigterm "$HOP_PID"
  check "$name: the window is left to its owner" window_exists "$id"
  stop_pid "$holder"
}

# A window destroyed while the saver starts (here while xscreensaver-getimage runs: a stand-in
# that ends the window's owner and fails, where the real one may take seconds) ends the saver with
# 0 at once, not leaving it running for ever; a window gone before it starts is one line, exit 1.
destroyed_window_case() {
  local name="x11-destroyed-window" fake="$E2E_TMP/fake-getimage"
  mkdir -p "$fake"
  printf '#!/bin/sh
kill "$HOPFALL_TEST_HOLDER"
sleep 0.5
exit 1
' >"$fake/xscreensaver-getimage"
  chmod +x "$fake/xscreensaver-getimage"
  hold_window "$WIN_X" "$WIN_Y" "$WIN_W" "$WIN_H"
  local holder=$HOLDER id=$HELD
  HOPFALL_TEST_HOLDER=$holder PATH="$fake:$PATH" run_hopfall -window-id "$id" --count 20
  EXIT_CODE=""
  check "$name: destroyed during the start, it ends within 5 s" wait_exit "$HOP_PID" 5
  check "$name: exit code 0 (got $EXIT_CODE)" test "$EXIT_CODE" = 0
  check "$name: nothing on stderr" test ! -s "$E2E_TMP/stderr"
  stop_pid "$HOP_PID"
  check "$name: the window is gone" test -z "$(window_exists "$id" && echo there)"
  run_hopfall -window-id "$id"
  EXIT_CODE=""
  check "$name: a window gone before the start ends it at once" wait_exit "$HOP_PID" 5
  check "$name: then exit code 1 (got $EXIT_CODE)" test "$EXIT_CODE" = 1
  check "$name: and one line says so" stderr_says "there is no window"
  rm -rf "$fake"
}

# PTNNUM=2 in the settings file and no option: the saver falls over black and runs no picture
# helper at all. A stand-in xscreensaver-getimage first in PATH leaves a mark when it runs; with
# PTNNUM=1 in the same file it does run, so it is the helper the saver would have found.
black_file_case() {
  local name="x11-black-file" fake="$E2E_TMP/fake-getimage-mark" ptn
  mkdir -p "$fake"
  printf '#!/bin/sh\ntouch "%s/ran"\nexit 1\n' "$fake" >"$fake/xscreensaver-getimage"
  chmod +x "$fake/xscreensaver-getimage"
  hold_window "$WIN_X" "$WIN_Y" "$WIN_W" "$WIN_H"
  local holder=$HOLDER id=$HELD
  for ptn in 2 1; do
    rm -f "$fake/ran"
    printf '[HOPFALL2]\r\nPTNNUM=%s\r\n' "$ptn" >"$E2E_TMP/Hopfall.ini"
    PATH="$fake:$PATH" run_hopfall -window-id "$id" --count 20
    sleep 2
    check "$name: PTNNUM=$ptn: it runs" alive "$HOP_PID"
    if [[ $ptn == 2 ]]; then
      check "$name: PTNNUM=2: no picture helper was run" test ! -e "$fake/ran"
    else
      check "$name: PTNNUM=1: the stand-in is the helper it runs" test -e "$fake/ran"
    fi
    check "$name: PTNNUM=$ptn: SIGTERM stops it with 0" stops_on_sigterm "$HOP_PID"
  done
  rm -f "$E2E_TMP/Hopfall.ini"
  rm -rf "$fake"
  stop_pid "$holder"
}

# Full screen: a pointer travel of 4 leaves it running, one of 5 closes it with 0; so does a key.
full_screen_case() {
  local depth=$1 name="x11-d$1-full"
  xdotool mousemove 400 300
  sleep 0.2
  run_hopfall --count 40
  # The travel counts from where the pointer was when the window was mapped.
  wait_for_window '^Hopfall$' 30 >/dev/null
  sleep 1.5
  screenshot "$name"
  xdotool mousemove 402 302
  sleep 0.5
  check "$name: a travel of 4 pixels does not close it" alive "$HOP_PID"
  xdotool mousemove 403 302
  check "$name: a travel of 5 pixels closes it" wait_exit "$HOP_PID" 5
  check "$name: exit code 0" test "$EXIT_CODE" = 0

  run_hopfall
  wait_for_window '^Hopfall$' 30 >/dev/null
  sleep 1.5
  xdotool key space
  check "$name: a key closes it" wait_exit "$HOP_PID" 5
}

# An ordinary window: the picture under it at start, flakes in it, Escape closes it.
window_mode_case() {
  local name="x11-window"
  run_hopfall --window 320x240 --count 30
  local id
  id=$(wait_for_window '^Hopfall$' 30)
  sleep 1.5
  screenshot "$name"
  local geometry
  geometry=$(window_info "$id" 2>/dev/null | awk '/-geometry/ { print $2 }')
  log "--window: window $id at $geometry"
  check "$name: a 320x240 window" test "${geometry%%+*}" = 320x240
  xdotool key --window "$id" Escape 2>/dev/null
  check "$name: Escape closes it with 0" wait_exit "$HOP_PID" 5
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

# From the moment its window appears the saver's window shows the picture it covers, never a solid
# colour, and then flakes falling in over it: full screen and --window. Two hundred flakes cover
# at most a quarter of the screen; a solid colour would differ almost everywhere.
first_moment_case() {
  local name="x11-first-moment" how
  screenshot "$name-before"
  for how in full window; do
    if [[ $how == full ]]; then run_hopfall --count 200; else run_hopfall --window 320x240 --count 200; fi
    wait_for_window '^Hopfall$' 30 >/dev/null
    sleep 0.2
    screenshot "$name-$how-0.2s"
    sleep 0.8
    screenshot "$name-$how-1s"
    local shot over
    for shot in 0.2s 1s; do
      over=$(differing "$ARTIFACTS/$name-before.png" "$ARTIFACTS/$name-$how-$shot.png" 800x600+0+0)
      log "$how, $shot after the window appeared: $over pixels differ from the picture"
      check "$name-$how: $shot after it appears the screen shows the picture" between "$over" 0 160000
    done
    check "$name-$how: SIGTERM stops it with 0" stops_on_sigterm "$HOP_PID"
  done
}

# xscreensaver's options for every hack: the saver runs as without them, and one line on stderr
# names those it has no use for; -no-fps is honoured (no overlay), so it is not named.
xscreensaver_options_case() {
  local name="x11-xss-options"
  screenshot "$name-before"
  run_hopfall -root -delay 10000 -visual default -install -mono -geometry 640x480+0+0 -no-fps +rv \
    -xrm '*foo: bar' --count 60
  sleep 2.5
  screenshot "$name"
  local over
  over=$(differing "$ARTIFACTS/$name-before.png" "$ARTIFACTS/$name.png" 800x600+0+0)
  log "with xscreensaver's options: $over pixels differ from the picture; stderr: $(head -c 300 "$E2E_TMP/stderr")"
  check "$name: flakes over the picture" between "$over" 1000 160000
  check "$name: one line names the options ignored" stderr_says \
    "ignoring -delay 10000, -visual default, -install, -mono, -geometry 640x480+0+0, +rv, -xrm \*foo: bar"
  check "$name: SIGTERM stops it with 0" stops_on_sigterm "$HOP_PID"

  # -display wins over DISPLAY, which names no server here: both connections (the window's and
  # the frames') go to the display named.
  DISPLAY=":$((${DISPLAY#:} + 100))" run_hopfall -display "$DISPLAY" -root --count 60
  sleep 2.5
  screenshot "$name-display"
  over=$(differing "$ARTIFACTS/$name-before.png" "$ARTIFACTS/$name-display.png" 800x600+0+0)
  log "-display $DISPLAY with DISPLAY unusable: $over pixels differ from the picture"
  check "$name: -display D draws flakes on D" between "$over" 1000 160000
  check "$name: -display D: nothing on stderr" test ! -s "$E2E_TMP/stderr"
  check "$name: -display D: SIGTERM stops it with 0" stops_on_sigterm "$HOP_PID"
}

# -fps: the frame rate and the load in a box of their own in the bottom left corner, 10 pixels in
# (white font pixels 2x2 on black, 154x46). Flakes pass under it and never show in it (only black
# and white there, in both screenshots), and around it they fall over the picture as ever.
fps_case() {
  local depth=$1 name="x11-d$1-fps" shot
  local box="154x46+10+$((600 - 10 - 46))" rest="800x$((600 - 10 - 46))+0+0"
  screenshot "$name-before"
  # The first frame comes at once; a few seconds let the flakes fall in and the load settle.
  run_hopfall -root -fps --count 150
  sleep 4.5
  screenshot "$name-a"
  sleep 1.2
  screenshot "$name-b"
  for shot in a b; do fps_box_check "$name-$shot" "$name-$shot" "$box"; done
  local over moved
  over=$(differing "$ARTIFACTS/$name-before.png" "$ARTIFACTS/$name-a.png" "$rest")
  moved=$(differing "$ARTIFACTS/$name-a.png" "$ARTIFACTS/$name-b.png" "$rest")
  log "depth $depth, -fps: $over pixels over the box differ from the picture, $moved moved"
  check "$name: flakes over the picture around the box" between "$over" 2000 200000
  check "$name: flakes move" between "$moved" 200 200000
  check "$name: nothing on stderr" test ! -s "$E2E_TMP/stderr"
  check "$name: SIGTERM stops it with 0" stops_on_sigterm "$HOP_PID"
}

# --window under a window manager that puts it in a frame under a title bar (openbox): the
# picture in it is the screen's where the window really lies, not where it was asked to go; it
# follows a resize and a move, the grown part drawn too.
window_manager_case() {
  local name="x11-wm" manager id
  if ! command -v openbox >/dev/null; then
    fail "$name" "openbox is not installed (see scripts/packages.txt)"
    return
  fi
  screenshot "$name-desktop"
  local desktop="$ARTIFACTS/$name-desktop.png"
  openbox >/dev/null 2>&1 &
  manager=$!
  track "$manager"
  for _ in $(seq 1 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  # openbox names itself before it manages new windows, and a window mapped in between is never
  # shown (on a fresh machine, whose first start is slow, that is the saver's). It is ready once a
  # probe window (a small saver of its own) is in its client list: a probe not taken within a
  # second is started again.
  local probe _ ready=0
  for _ in $(seq 1 30); do
    "$HOPFALL" --window 40x40 --count 20 >/dev/null 2>&1 &
    probe=$!
    track "$probe"
    for _ in $(seq 1 10); do
      xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q '# 0x' && ready=1 && break
      sleep 0.1
    done
    stop_pid "$probe"
    ((ready)) && break
  done
  # Until the probe's window has left the list.
  for _ in $(seq 1 50); do
    xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q '# 0x' || break
    sleep 0.1
  done
  check "$name: openbox manages new windows" test "$ready" = 1
  run_hopfall --window 320x240 --count 30
  if ! id=$(wait_for_window '^Hopfall$' 30); then
    fail "$name" "no Hopfall window shown under openbox within 30 s"
    return
  fi
  sleep 2.5
  # where_now: the window's WxH+X+Y on the root, as xwininfo finds it.
  where_now() {
    window_info "$id" 2>/dev/null | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
      /Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h "+" x "+" y }'
  }
  # aligned STEP: the window's part of a screenshot against the desktop's same place, and against
  # the place it was asked for (the centre): flakes alone differ from the first.
  aligned() {
    local step=$1 geometry w h x y
    geometry=$(where_now)
    read -r w h x y <<<"$(geometry_parts "$geometry")"
    screenshot "$name-$step"
    sleep 0.5
    screenshot "$name-$step-later"
    local shot="$ARTIFACTS/$name-$step.png" area=$((w * h)) over moved
    over=$(differing "$desktop" "$shot" "$geometry")
    moved=$(differing "$shot" "$ARTIFACTS/$name-$step-later.png" "$geometry" 0)
    convert "$shot" -crop "$((w + 100))x$((h + 100))+$((x - 50))+$((y - 50))" +repage \
      "$ARTIFACTS/$name-$step-around.png"
    log "$step: the window at $geometry; $over of $area pixels differ from the desktop there," \
      "$moved moved in 0.5 s"
    check "$name-$step: the picture is the desktop's where the window lies" \
      between "$over" $((area / 400)) $((area / 12))
    check "$name-$step: flakes move" between "$moved" 50 "$area"
    WM_GEOMETRY=$geometry
  }
  aligned mapped
  local w h x y
  read -r w h x y <<<"$(geometry_parts "$WM_GEOMETRY")"
  check "$name: openbox framed the window away from where it asked to be (352,264)" \
    test "$x,$y" != "352,264"
  # What a picture taken at the asked place would differ by: the test sees such a shift.
  convert "$desktop" -crop "320x240+352+264" +repage "$E2E_TMP/asked.png"
  convert "$ARTIFACTS/$name-mapped.png" -crop "$WM_GEOMETRY" +repage "$E2E_TMP/landed.png"
  local shifted
  shifted=$(compare -metric AE -fuzz 6% "$E2E_TMP/asked.png" "$E2E_TMP/landed.png" null: 2>&1 | sed 's/ .*//')
  log "the picture of the asked place differs from the window in $shifted pixels"
  check "$name: a picture of the asked place would show" between "${shifted:-0}" 19200 76800

  xdotool windowsize "$id" 500 400
  sleep 2.5
  aligned resized
  check "$name: resized to 500x400" test "${WM_GEOMETRY%%+*}" = 500x400
  read -r w h x y <<<"$(geometry_parts "$WM_GEOMETRY")"
  local grown
  grown=$(differing "$ARTIFACTS/$name-resized.png" "$ARTIFACTS/$name-resized-later.png" \
    "180x400+$((x + 320))+$y" 0)
  log "the grown right part: $grown pixels changed in 0.5 s"
  check "$name: flakes fall in the grown part too" between "$grown" 1 72000
  xdotool windowmove "$id" 100 50
  sleep 2.5
  aligned moved
  check "$name: nothing on stderr" test ! -s "$E2E_TMP/stderr"
  xdotool key --window "$id" Escape 2>/dev/null
  check "$name: Escape closes it with 0" wait_exit "$HOP_PID" 5
  check "$name: exit code 0" test "$EXIT_CODE" = 0
  stop_pid "$manager"
}

# The server killed (SIGKILL) while the saver starts (its window just shown), while frames
# flow, and while it stops (SIGTERM, then the kill at once): exit 1 with one line, never a signal.
server_gone_case() {
  local phase name
  for phase in start-up frames stopping; do
    name="x11-gone-$phase"
    start_display 24 || { fail "$name" "Xvfb did not start"; continue; }
    if [[ $phase == start-up ]]; then
      run_hopfall --count 200
      wait_for_window '^Hopfall$' 30 >/dev/null
    else
      run_hopfall -root --count 60
      sleep 2.5
    fi
    [[ $phase == stopping ]] && kill -TERM "$HOP_PID"
    kill_display
    EXIT_CODE=""
    check "$name: it ends" wait_exit "$HOP_PID" 5
    log "$phase: exit code $EXIT_CODE, stderr: $(head -c 200 "$E2E_TMP/stderr")"
    check "$name: exit code 1, not a signal" test "$EXIT_CODE" = 1
    check "$name: one line on stderr says so" stderr_says "lost the connection to the X server"
  done
}

# The server killed 20 times, at moments spread over the first second after the saver connected
# (its picture being read, its window made, its second connection opened, the sprites placed,
# the first frames), half of the runs full screen and half in a window xscreensaver gave, whose
# picture comes from xscreensaver-getimage (which loses the server too): every run ends 1 with
# exactly one line, the one saying the server is gone. Then the moment between our two
# connections, held open by strace: the second cannot connect, and the line is still that one.
server_killed_often_case() {
  local name="x11-killed" run how delay pid lines="" codes="" bad=0
  for run in $(seq 0 19); do
    start_display 24 || { fail "$name" "Xvfb did not start"; return; }
    if ((run % 2 == 0)); then how=full; else how=getimage; fi
    if [[ $how == full ]]; then
      run_hopfall --count 100
    else
      XSCREENSAVER_WINDOW=$(xwininfo -root | awk '/Window id/ { print $4 }') run_hopfall -root --count 100
    fi
    # Connected: a socket among its descriptors.
    for _ in $(seq 1 2000); do
      ls -l "/proc/$HOP_PID/fd" 2>/dev/null | grep -q 'socket:' && break
      sleep 0.005
    done
    delay=$(awk -v r="$run" 'BEGIN { printf "%.2f", r * 0.05 }')
    sleep "$delay"
    kill_display
    EXIT_CODE=timeout
    wait_exit "$HOP_PID" 5
    codes+="$EXIT_CODE "
    if [[ $EXIT_CODE != 1 ]] || ! stderr_says "lost the connection to the X server"; then
      bad=$((bad + 1))
      log "run $run ($how, killed $delay s after connecting): exit $EXIT_CODE, stderr: $(tr '\n' '|' <"$E2E_TMP/stderr")"
    fi
    lines+="$(wc -l <"$E2E_TMP/stderr") "
  done
  log "20 kills: exit codes $codes; lines on stderr $lines"
  check "$name: 20 kills, each run ends 1 with the one line" test "$bad" = 0
  if ! command -v strace >/dev/null; then
    fail "$name-between" "strace is not installed (see scripts/packages.txt)"
    return
  fi
  start_display 24 || { fail "$name-between" "Xvfb did not start"; return; }
  (cd "$E2E_TMP" && exec strace -f -o /dev/null -e trace=connect \
    -e inject=connect:delay_enter=4000000:when=2 "$HOPFALL" --count 100) \
    >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
  HOP_PID=$!
  track "$HOP_PID"
  # Between them: the saver (strace's child) holds the first connection's socket and the
  # second's, whose connect strace holds back.
  local saver="" sockets=0
  for _ in $(seq 1 300); do
    saver=$(pgrep -P "$HOP_PID" | head -n 1)
    sockets=$(ls -l "/proc/${saver:-0}/fd" 2>/dev/null | grep -c 'socket:')
    ((sockets >= 2)) && break
    sleep 0.01
  done
  log "the saver $saver holds $sockets sockets when the server is killed"
  kill_display
  EXIT_CODE=timeout
  wait_exit "$HOP_PID" 10
  log "killed between the two connections: exit $EXIT_CODE, stderr: $(tr '\n' '|' <"$E2E_TMP/stderr")"
  check "$name-between: exit code 1" test "$EXIT_CODE" = 1
  check "$name-between: one line says the server is gone" stderr_says "lost the connection to the X server"
}

# One full-screen saver a display: a second one ends at once with exit 0 and leaves the first
# running; one on the root (as xscreensaver runs it) is not counted. The lock lives in the runtime
# folder, one of the test's own.
one_saver_case() {
  local runtime="$E2E_TMP/runtime" second took started
  mkdir -m 700 "$runtime"
  XDG_RUNTIME_DIR="$runtime" run_hopfall --count 20
  local first=$HOP_PID
  sleep 1.5
  ends_at_once "x11-one-saver: a second full-screen saver" "$E2E_TMP/second.err" \
    env XDG_RUNTIME_DIR="$runtime" "$HOPFALL" --count 20
  check "x11-one-saver: the first runs on" alive "$first"
  XDG_RUNTIME_DIR="$runtime" "$HOPFALL" -root --count 20 >/dev/null 2>&1 &
  second=$!
  track "$second"
  sleep 1.5
  check "x11-one-saver: one on the root runs beside it" alive "$second"
  stop_pid "$second"
  check "x11-one-saver: SIGTERM stops the first with 0" stops_on_sigterm "$first"
}

# SIGTERM while the server is stopped (the worker waits in XSync): gone with 0, not left hanging.
# Then a storm: hundreds of SIGTERMs at once, twelve runs, every one ends 0.
stop_signal_case() {
  local name="x11-sigterm"
  run_hopfall -root --count 60
  sleep 2.5
  kill -STOP "$E2E_XVFB_PID"
  sleep 0.3
  kill -TERM "$HOP_PID"
  EXIT_CODE=""
  check "$name: with the server stopped, gone within 5 s of SIGTERM" wait_exit "$HOP_PID" 5
  check "$name: with the server stopped, exit code 0" test "$EXIT_CODE" = 0
  kill -CONT "$E2E_XVFB_PID"
  local codes="" run
  for run in $(seq 1 12); do
    run_hopfall --window 200x150 --count 20
    wait_for_window '^Hopfall$' 30 >/dev/null
    for _ in $(seq 1 300); do kill -TERM "$HOP_PID" 2>/dev/null; done
    EXIT_CODE=timeout
    wait_exit "$HOP_PID" 5
    codes+="$EXIT_CODE "
  done
  log "storm of SIGTERMs, exit codes: $codes"
  check "$name: under a storm of SIGTERMs all 12 runs end 0" test "$codes" = "$(printf '0 %.0s' {1..12})"
  # Started with the stop signals blocked, as a parent may leave the inherited mask: SIGTERM must
  # still stop it (perl-base is in every Debian system).
  (cd "$E2E_TMP" && exec perl -e 'use POSIX; sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGTERM, SIGINT, SIGHUP, SIGALRM)); exec @ARGV or die' \
    "$HOPFALL" -root --count 20) >/dev/null 2>&1 &
  HOP_PID=$!
  track "$HOP_PID"
  sleep 2
  kill -TERM "$HOP_PID"
  EXIT_CODE=timeout
  wait_exit "$HOP_PID" 5
  check "$name: started with SIGTERM blocked, SIGTERM still ends it with 0 (got $EXIT_CODE)" \
    test "$EXIT_CODE" = 0
}

# The screen resized (RandR) under the full-screen saver and under -root, and a window handed to
# it resized: the saver follows, with no stale area. Over black, everything the saver covers is
# black but its sprites; a stale area shows the picture.
resize_case() {
  local name="x11-resize"
  run_hopfall --black --count 100
  local id
  id=$(wait_for_window '^Hopfall$' 30)
  sleep 2.5
  xrandr --fb 640x480 >/dev/null 2>&1
  sleep 2.5
  screenshot "$name-full-640x480"
  log "full screen, screen at 640x480: window at $(window_geometry "$id")"
  check "$name-full: the window follows the smaller screen" test "$(window_geometry "$id")" = 640x480+0+0
  check "$name-full: black but the sprites at 640x480" \
    more_than "$(black_share "$ARTIFACTS/$name-full-640x480.png")" 0.8
  xrandr --fb 1024x768 >/dev/null 2>&1
  sleep 2.5
  screenshot "$name-full-1024x768"
  sleep 0.4
  screenshot "$name-full-1024x768-b"
  check "$name-full: the window follows the larger screen" test "$(window_geometry "$id")" = 1024x768+0+0
  local right bottom moved
  right=$(black_share "$ARTIFACTS/$name-full-1024x768.png" 384x768+640+0)
  bottom=$(black_share "$ARTIFACTS/$name-full-1024x768.png" 640x288+0+480)
  moved=$(differing "$ARTIFACTS/$name-full-1024x768.png" "$ARTIFACTS/$name-full-1024x768-b.png" \
    1024x768+0+0)
  log "full screen, back at 1024x768: black share of the grown parts $right, $bottom; $moved moved"
  check "$name-full: the grown parts are drawn, not stale" more_than "$right" 0.8
  check "$name-full: the grown bottom is drawn, not stale" more_than "$bottom" 0.8
  check "$name-full: sprites move after the resizes" between "$moved" 200 400000
  check "$name-full: nothing on stderr" test ! -s "$E2E_TMP/stderr"
  check "$name-full: SIGTERM stops it with 0" stops_on_sigterm "$HOP_PID"

  # -root over the picture: a new picture at the new size, sprites over it.
  screenshot "$name-root-before"
  run_hopfall -root --count 100
  sleep 2.5
  xrandr --fb 800x560 >/dev/null 2>&1
  sleep 2.5
  screenshot "$name-root-800x560"
  sleep 0.4
  screenshot "$name-root-800x560-b"
  over=$(differing "$ARTIFACTS/$name-root-before.png" "$ARTIFACTS/$name-root-800x560.png" 800x560+0+0)
  moved=$(differing "$ARTIFACTS/$name-root-800x560.png" "$ARTIFACTS/$name-root-800x560-b.png" \
    800x560+0+0)
  log "-root at 800x560: $over pixels differ from the picture, $moved moved"
  check "$name-root: sprites over the picture at the new size" between "$over" 1000 150000
  check "$name-root: sprites move at the new size" between "$moved" 200 150000
  check "$name-root: still running" alive "$HOP_PID"
  check "$name-root: SIGTERM stops it with 0" stops_on_sigterm "$HOP_PID"
  xrandr --fb 1024x768 >/dev/null 2>&1

  # A window handed to it, grown and shrunk by its owner.
  hold_window 100 80 400 300
  local holder=$HOLDER
  id=$HELD
  run_hopfall -window-id "$id" --black --count 60
  sleep 2.5
  xdotool windowsize "$id" 700 500
  sleep 2.5
  screenshot "$name-window-700x500"
  local inside
  inside=$(black_share "$ARTIFACTS/$name-window-700x500.png" 700x500+100+80)
  log "window grown to 700x500: black share inside $inside"
  check "$name-window: the grown window is drawn, not stale" more_than "$inside" 0.8
  xdotool windowsize "$id" 300 200
  sleep 2.5
  screenshot "$name-window-300x200"
  inside=$(black_share "$ARTIFACTS/$name-window-300x200.png" 300x200+100+80)
  log "window shrunk to 300x200: black share inside $inside"
  check "$name-window: the shrunk window is drawn" more_than "$inside" 0.8
  check "$name-window: nothing on stderr" test ! -s "$E2E_TMP/stderr"
  check "$name-window: SIGTERM stops it with 0" stops_on_sigterm "$HOP_PID"
  stop_pid "$holder"
}

# A window too large for the memory it would take: one line, exit 2, at once.
large_window_case() {
  local name="x11-large" size
  for size in 16384x16384 8193x8192; do
    hold_window 0 0 "${size%x*}" "${size#*x}"
    run_hopfall -window-id "$HELD"
    EXIT_CODE=""
    check "$name: a $size window is refused at once" wait_exit "$HOP_PID" 5
    check "$name: $size: exit code 2 with one line" test "$EXIT_CODE" = 2
    check "$name: $size: the line says why" stderr_says "larger than the saver takes"
    stop_pid "$HOLDER"
  done
  # The largest window taken, at the limit (about 1.1 GB): it runs, and SIGTERM stops it with 0.
  hold_window 0 0 8192 8192
  run_hopfall -window-id "$HELD"
  sleep 3
  check "$name: a window of 8192x8192, at the limit, is taken" alive "$HOP_PID"
  check "$name: 8192x8192: nothing on stderr" test ! -s "$E2E_TMP/stderr"
  check "$name: 8192x8192: SIGTERM stops it with 0" stops_on_sigterm "$HOP_PID"
  stop_pid "$HOLDER"
}

# A root window over the limit, as -root and full screen find it: one line, exit 2, at once.
large_root_case() {
  local name="x11-large-root" how
  for how in -root ""; do
    # shellcheck disable=SC2086
    run_hopfall $how
    EXIT_CODE=""
    check "$name: '${how:-full screen}' on a root of 8193x8192 is refused" wait_exit "$HOP_PID" 5
    check "$name: '${how:-full screen}': exit code 2" test "$EXIT_CODE" = 2
    check "$name: '${how:-full screen}': the line says why" stderr_says "larger than the saver takes"
  done
}

# --window made 16000x16000 by the user (xdotool, no window manager to stop it): past what the
# saver draws in, it keeps running and says so once, in the user's terms (never naming an option
# not given); made small again, it draws the whole window again. A window handed to it too.
huge_resize_case() {
  local name="x11-huge-resize" id
  run_hopfall --window 320x240 --black --count 60
  id=$(wait_for_window '^Hopfall$' 30)
  sleep 1.5
  xdotool windowsize "$id" 16000 16000
  sleep 2
  check "$name: --window made 16000x16000: runs on" alive "$HOP_PID"
  check "$name: at most one line ($(head -c 200 "$E2E_TMP/stderr"))" \
    test "$(wc -l <"$E2E_TMP/stderr")" -le 1
  check "$name: the line names no option" test -z "$(grep -e '--window is' "$E2E_TMP/stderr")"
  xdotool windowsize "$id" 400 300
  sleep 2
  screenshot "$name-back"
  sleep 0.4
  screenshot "$name-back-later"
  local where moved
  where=$(window_geometry "$id")
  moved=$(differing "$ARTIFACTS/$name-back.png" "$ARTIFACTS/$name-back-later.png" "$where" 0)
  log "back at 400x300: window at $where, $moved pixels moved in 0.4 s"
  check "$name: back at 400x300 ($where)" test "${where%%+*}" = 400x300
  check "$name: back at 400x300: black but the sprites" \
    more_than "$(black_share "$ARTIFACTS/$name-back.png" "$where")" 0.8
  # Sprites in the grown corner too: the run follows the window again.
  check "$name: back at 400x300: sprites move, in all of it" \
    between "$moved" 1 120000
  check "$name: SIGTERM stops it with 0" stops_on_sigterm "$HOP_PID"

  hold_window 100 80 400 300
  local holder=$HOLDER
  run_hopfall -window-id "$HELD" --black --count 60
  sleep 2.5
  xdotool windowsize "$HELD" 16000 16000
  sleep 2
  check "$name: a window handed to it made 16000x16000: runs on" alive "$HOP_PID"
  check "$name: -window-id: at most one line ($(head -c 200 "$E2E_TMP/stderr"))" \
    test "$(wc -l <"$E2E_TMP/stderr")" -le 1
  check "$name: -window-id: SIGTERM stops it with 0" stops_on_sigterm "$HOP_PID"
  stop_pid "$holder"
}

# gone_or_zombie PID: the process has ended (a zombie is ended, waiting for its reaper).
gone_or_zombie() {
  ! kill -0 "$1" 2>/dev/null || [[ $(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) == Z ]]
}

# xscreensaver-getimage that hangs (a stand-in first in PATH, with a process of its own), for a
# window handed to the saver: a SIGTERM ends the saver at once, and after kill -KILL of the saver
# nothing of the helper is left 1 s on.
hanging_getimage_case() {
  local name="x11-hanging-getimage" fake="$E2E_TMP/fake-hang" how helper child
  mkdir -p "$fake"
  printf '#!/bin/sh\necho $$ >%s/helper.pid\nsleep 60 &\necho $! >%s/child.pid\nwait\n' \
    "$fake" "$fake" >"$fake/xscreensaver-getimage"
  chmod +x "$fake/xscreensaver-getimage"
  hold_window "$WIN_X" "$WIN_Y" "$WIN_W" "$WIN_H"
  local holder=$HOLDER
  for how in TERM KILL; do
    rm -f "$fake"/*.pid
    PATH="$fake:$PATH" run_hopfall -window-id "$HELD" --count 20
    for _ in $(seq 1 100); do
      [[ -s $fake/child.pid ]] && break
      sleep 0.1
    done
    helper=$(cat "$fake/helper.pid" 2>/dev/null)
    child=$(cat "$fake/child.pid" 2>/dev/null)
    if [[ -z $helper || -z $child ]]; then
      fail "$name: SIG$how" "the stand-in did not start"
      stop_pid "$HOP_PID"
      continue
    fi
    kill -"$how" "$HOP_PID"
    if [[ $how == TERM ]]; then
      EXIT_CODE=""
      check "$name: SIGTERM while it hangs ends the saver" wait_exit "$HOP_PID" 3
      check "$name: SIGTERM: exit code 0 (got $EXIT_CODE)" test "$EXIT_CODE" = 0
    else
      wait "$HOP_PID" 2>/dev/null
      sleep 1
    fi
    check "$name: SIG$how: the helper gone 1 s on ($helper)" gone_or_zombie "$helper"
    check "$name: SIG$how: what it started gone ($child)" gone_or_zombie "$child"
    stop_pid "$helper"
    stop_pid "$child"
  done
  stop_pid "$holder"
  rm -rf "$fake"
}

# no_sanitizer_report NAME: the last run's stderr holds no sanitizer report.
no_sanitizer_report() {
  if grep -qE 'Sanitizer|runtime error' "$E2E_TMP/stderr"; then
    cp "$E2E_TMP/stderr" "$ARTIFACTS/x11-sanitizer-$(date +%s%N).err"
    fail "$1: no sanitizer report" "$(grep -m1 -E 'Sanitizer|runtime error' "$E2E_TMP/stderr")"
  else
    pass "$1: no sanitizer report"
  fi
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
  "-root --window" "--window 16384x16384" "-root -display" "-delay"; do
  # shellcheck disable=SC2086
  DISPLAY= "$HOPFALL" $bad >/dev/null 2>"$E2E_TMP/stderr"
  code=$?
  check "x11: '$bad' is refused with exit code 2 and one line" \
    test "$code" = 2 -a "$(wc -l <"$E2E_TMP/stderr")" = 1
done

# No display to run on: one line that says so, exit 1.
env -u DISPLAY "$HOPFALL" --count 20 >/dev/null 2>"$E2E_TMP/stderr"
code=$?
check "x11: with DISPLAY unset, exit code 1" test "$code" = 1
check "x11: with DISPLAY unset, one line says so" stderr_says "DISPLAY is not set"

for depth in 24 16; do
  start_display "$depth" || { fail "x11-d$depth" "Xvfb did not start"; continue; }
  if [[ $depth == 24 ]]; then window_case 24 id; else window_case 16 env; fi
  full_screen_case "$depth"
  fps_case "$depth"
  if [[ $depth == 24 ]]; then
    override_case
    window_mode_case
    xscreensaver_options_case
    destroyed_window_case
    black_file_case
  fi
  stop_xvfb
done

if start_display 24; then
  first_moment_case
  stop_signal_case
  one_saver_case
  large_window_case
  stop_xvfb
fi
# No picture on this root: a picture of 8193x8192 would take the server longer than the case.
if start_xvfb 24 8193x8192; then
  large_root_case
  stop_xvfb
fi
server_gone_case
server_killed_often_case
if SCREEN_SIZE=1024x768 start_display 24; then
  window_manager_case
  stop_xvfb
fi
if SCREEN_SIZE=1024x768 start_display 24; then
  resize_case
  huge_resize_case
  hanging_getimage_case
  stop_xvfb
fi

# The main cases again with the sanitizer build's hopfall (make sanitize): a fault the release
# build survives by luck stops the saver there with a report. LeakSanitizer on at exit.
SANITIZED=${HOPFALL_SANITIZED:-$E2E_ROOT/build/sanitize/hopfall}
if [[ -x $SANITIZED ]]; then
  RELEASE=$HOPFALL
  HOPFALL=$SANITIZED
  export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
  if start_display 24; then
    window_case 24 id
    no_sanitizer_report "x11-asan: a window handed to it"
    full_screen_case 24
    no_sanitizer_report "x11-asan: full screen"
    window_mode_case
    no_sanitizer_report "x11-asan: --window"
    stop_xvfb
  fi
  if SCREEN_SIZE=1024x768 start_display 24; then
    resize_case
    no_sanitizer_report "x11-asan: resizes"
    huge_resize_case
    no_sanitizer_report "x11-asan: past the limits"
    hanging_getimage_case
    no_sanitizer_report "x11-asan: a hanging getimage"
    stop_xvfb
  fi
  server_gone_case
  no_sanitizer_report "x11-asan: the server gone"
  unset ASAN_OPTIONS UBSAN_OPTIONS
  HOPFALL=$RELEASE
else
  fail "x11-asan" "no sanitizer build at $SANITIZED (make sanitize builds it)"
fi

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
