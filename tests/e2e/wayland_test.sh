#!/usr/bin/env bash
# hopfall on Wayland, under Debian's sway run headless (pixman renderer, no input devices): full
# screen on one and on two outputs over the picture grim takes, flakes moving, the other output
# black with MONNUM=1 (the default, and with --output naming the second; black within a second of
# the flakes on the first) and with flakes of its own with --all-monitors; an overlay layer surface
# over a full-screen weston-terminal, which stays full screen during and after the run, and over
# swaynag's bar; a second full-screen saver ending at once with exit 0 while the first runs on, one
# beside a --window saver not; --window as an ordinary toplevel; ended by a key (wtype), a button
# and a 5-pixel move but not a 2-pixel one (sway's own pointer commands; wayvnc, started with a Unix
# socket only, gives the seat the virtual pointer they need); SIGTERM answered while the compositor
# is stopped; exit 1 and one line when the compositor is killed; nothing of the saver left running;
# an output of scale 2 given its real pixels and sprites twice the size; the packaged sway example's
# swayidle line starting it; -fps in its corner; PTNNUM=2 in the file running no grim. Then the
# same under weston, headless, which offers no layer shell:
# a full-screen toplevel over black (grim gets nothing there), SIGTERM, exit 1 when it is killed.
#
# sway refuses to run as root. CI runs this suite as root and so makes a throwaway user for it
# (wayland_lib.sh), runs sway and the saver as that user, and removes the user, its folder and
# every process it ran at the end, pass or fail. Run as anyone else, the suite is skipped.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/wayland_lib.sh"

BUILD=${HOPFALL_BUILD:-$E2E_ROOT/build/linux}
HOPFALL="$BUILD/hopfall"

if [[ $(id -u) -ne 0 ]]; then
  echo "SKIP wayland: needs root to make a throwaway user (sway refuses to run as root)"
  summary
  exit 0
fi
if [[ ! -x "$HOPFALL" ]]; then
  fail "wayland: build" "no $HOPFALL: build first"
  summary
  exit 1
fi
for tool in sway swaymsg grim wtype wayvnc weston weston-screenshooter; do
  if ! command -v "$tool" >/dev/null; then
    fail "wayland: host" "$tool is not installed (see scripts/packages.txt)"
    summary
    exit 1
  fi
done

trap wl_cleanup EXIT
if ! wl_session "$HOPFALL"; then
  fail "wayland: user" "no throwaway user (useradd failed)"
  summary
  exit 1
fi
mkdir "$WL_HOME/shots"
# The desktop: a picture sway's swaybg draws, for grim to take.
convert -size 1280x720 gradient:'#2050a0-#b07030' -fill white -draw "rectangle 600,180 700,260" \
  "$WL_HOME/desk.png"
cat >"$WL_HOME/config" <<EOF
output HEADLESS-1 resolution 1280x720
output * bg $WL_HOME/desk.png fill
EOF

# Pointer and key commands, quiet.
cursor() { as_user swaymsg seat - cursor "$@" >/dev/null; }
key() { as_user wtype -k "$1"; }

start_sway() {
  wl_start_sway "$ARTIFACTS/wl-sway.log"
  # A virtual pointer and keyboard on the seat, for sway's cursor commands to reach clients.
  "${AS_USER[@]}" wayvnc -u "$WL_HOME/run/vnc.sock" >"$ARTIFACTS/wl-wayvnc.log" 2>&1 &
  track $!
  sleep 0.5
}

# The saver's processes: none may be left after a run.
saver_processes() { pgrep -u "$WL_USER" -x hopfall; }

SAVER_PID=""
SESSION=("${AS_USER[@]}")  # the compositor the saver is started in: sway, then weston
SAVER_BIN="$WL_HOME/bin/hopfall"  # the release build; the sanitizer build's for its cases
start_saver() {
  # Started directly, so that $! is the saver itself (setpriv and env exec it).
  "${SESSION[@]}" "$SAVER_BIN" "$@" >"$WL_HOME/saver.out" 2>"$WL_HOME/saver.err" &
  SAVER_PID=$!
  track "$SAVER_PID"
  sleep 3  # grim, then the flakes are placed
}

shot() { as_user grim -o "$1" "$WL_HOME/shots/$2.png" && cp "$WL_HOME/shots/$2.png" "$ARTIFACTS/$2.png"; }

# moving NAME SHOT OUTPUT [PICTURE]: the output shows the picture (the desktop's) under flakes
# that move.
moving() {
  local name=$1 output=$3 picture=${4:-$WL_HOME/desk.png} w h area changed moved
  moving_shot() {
    shot "$output" "$2"
    read -r w h <<<"$(identify -format '%w %h' "$ARTIFACTS/$2.png")"
    area=$((w * h))
    convert "$picture" -resize "${w}x${h}!" "$E2E_TMP/desk-$w.png"
    changed=$(differing "$E2E_TMP/desk-$w.png" "$ARTIFACTS/$2.png" "${w}x${h}+0+0")
  }
  moving_drawn() { between "${changed:-0}" $((area / 400)) $((area / 4)); }
  until_drawn 20 "moving_shot $output $2" moving_drawn || true
  sleep 0.5
  shot "$output" "$2-later"
  moved=$(differing "$ARTIFACTS/$2.png" "$ARTIFACTS/$2-later.png" "${w}x${h}+0+0" 0)
  check "$2: $name shows the picture under flakes ($changed of $area pixels differ)" \
    between "${changed:-0}" $((area / 400)) $((area / 4))
  check "$2: $name's flakes move ($moved pixels changed in 0.5 s)" between "${moved:-0}" 1 "$area"
}

# compositor_killed NAME PID: the compositor killed under the running saver ends it with exit 1 and
# one line on stderr.
compositor_killed() {
  local name=$1
  kill -KILL "$2"
  if wait_exit "$SAVER_PID" 5; then
    check "$name: exit 1 (got $EXIT_CODE)" test "$EXIT_CODE" = 1
  else
    fail "$name" "still running after 5 s"
    stop_pid "$SAVER_PID"
  fi
  check "$name: one line ($(head -c 120 "$WL_HOME/saver.err"))" \
    test "$(wc -l <"$WL_HOME/saver.err")" = 1
}

# no_sanitizer_report NAME: the saver's stderr holds no AddressSanitizer, LeakSanitizer or
# UndefinedBehaviorSanitizer report (the sanitizer build's cases; kept for the failing run).
no_sanitizer_report() {
  if grep -qE 'Sanitizer|runtime error' "$WL_HOME/saver.err"; then
    cp "$WL_HOME/saver.err" "$ARTIFACTS/wl-sanitizer-$(date +%s%N).err"
    fail "$1: no sanitizer report" "$(grep -m1 -E 'Sanitizer|runtime error' "$WL_HOME/saver.err")"
  else
    pass "$1: no sanitizer report"
  fi
}

# ends NAME ACTION...: the action ends the saver with exit code 0, and nothing of it is left.
ends() {
  local name=$1
  shift
  "$@"
  if wait_exit "$SAVER_PID" 5; then
    check "$name ends it (exit $EXIT_CODE)" test "$EXIT_CODE" = 0
  else
    fail "$name ends it" "still running after 5 s"
    stop_pid "$SAVER_PID"
  fi
  check "$name: no saver process left" test -z "$(saver_processes)"
  no_sanitizer_report "$name"
}

start_sway
check "wl: sway runs headless as $WL_USER" alive "$SWAY_PID"

# --- One output -----------------------------------------------------------------------------------
start_saver
check "wl: the saver runs (on Wayland: no DISPLAY is set)" alive "$SAVER_PID"
moving "HEADLESS-1" wl-one HEADLESS-1
ends "wl: a key (wtype)" key space

start_saver
# The pointer first shows over the saver where it is; travel counts from there.
cursor move 2 0
sleep 1
check "wl: a 2-pixel move does not end it" alive "$SAVER_PID"
ends "wl: a 5-pixel move" cursor move 5 0

start_saver
ends "wl: a button" cursor press button1
cursor release button1

# -fps: the frame rate and the load in a box of their own in the bottom left corner, 10 pixels in
# (white font pixels 2x2 on black, 154x46), on a surface above the saver's: flakes pass under it
# and never show in it, and around it they fall over the picture as ever.
start_saver -fps --count 150
sleep 1.5  # a first reading
moving "HEADLESS-1 with -fps" wl-fps HEADLESS-1
for fps_shot in wl-fps wl-fps-later; do
  fps_box_check "$fps_shot" "$fps_shot" "154x46+10+$((720 - 10 - 46))"
done
ends "wl: -fps, a key" key space

# PTNNUM=2 in the settings file and no option: the saver falls over black and runs no picture
# helper. A stand-in grim first in the saver's PATH leaves a mark when it runs; with PTNNUM=1 in
# the same file it does run, so it is the helper the saver would have found.
install -d -o "$WL_USER" -g "$WL_USER" "$WL_HOME/fake" "$WL_HOME/.config" "$WL_HOME/.config/hopfall"
printf '#!/bin/sh\ntouch "%s/fake/ran"\nexit 1\n' "$WL_HOME" >"$WL_HOME/fake/grim"
chmod 755 "$WL_HOME/fake/grim"
for ptn in 2 1; do
  rm -f "$WL_HOME/fake/ran"
  printf '[HOPFALL2]\r\nPTNNUM=%s\r\n' "$ptn" >"$WL_HOME/.config/hopfall/Hopfall.ini"
  SESSION=("${AS_USER[@]}" PATH="$WL_HOME/fake:$WL_HOME/bin:/usr/local/bin:/usr/bin:/bin")
  start_saver
  SESSION=("${AS_USER[@]}")
  check "wl-black-file: PTNNUM=$ptn: it runs" alive "$SAVER_PID"
  if [[ $ptn == 2 ]]; then
    check "wl-black-file: PTNNUM=2: no picture helper was run" test ! -e "$WL_HOME/fake/ran"
  else
    check "wl-black-file: PTNNUM=1: the stand-in is the helper it runs" test -e "$WL_HOME/fake/ran"
  fi
  ends "wl: PTNNUM=$ptn in the file, a key" key space
done
rm -rf "$WL_HOME/fake" "$WL_HOME/.config/hopfall/Hopfall.ini"

# --- Above everything, one saver at a time -------------------------------------------------------
# sway offers the layer shell: the saver is an overlay over a full-screen application, which stays
# full screen during and after the run, and over other layer surfaces (swaynag's bar, on the top
# layer); it takes the key. A second full-screen saver ends at once, leaving the first running.
# fullscreen_of APP_ID_PATTERN: the view's fullscreen_mode in sway's tree (empty: no such view).
fullscreen_of() {
  as_user swaymsg -t get_tree | jq -r --arg re "$1" \
    '.. | objects | select(.app_id? // "" | test($re)) | .fullscreen_mode' | head -1
}
"${AS_USER[@]}" weston-terminal >"$ARTIFACTS/wl-terminal.log" 2>&1 &
track $!
for _ in $(seq 1 50); do
  [[ -n $(fullscreen_of terminal) ]] && break
  sleep 0.1
done
as_user swaymsg '[app_id=".*terminal.*"] focus' >/dev/null
as_user swaymsg fullscreen enable >/dev/null
sleep 1
check "wl: weston-terminal runs full screen (fullscreen_mode $(fullscreen_of terminal))" \
  test "$(fullscreen_of terminal)" = 1
shot HEADLESS-1 wl-terminal
start_saver
moving "HEADLESS-1 over the full-screen terminal" wl-over-terminal HEADLESS-1 "$ARTIFACTS/wl-terminal.png"
check "wl: the terminal stays full screen under the saver ($(fullscreen_of terminal))" \
  test "$(fullscreen_of terminal)" = 1
check "wl: the saver is no window of sway's tree (a layer surface)" test -z "$(fullscreen_of hopfall)"
# The second saver: gone at once with exit 0, the first untouched.
ends_at_once "wl: a second saver" "$WL_HOME/second.err" "${AS_USER[@]}" "$WL_HOME/bin/hopfall"
check "wl: the first saver runs on" alive "$SAVER_PID"
moving "HEADLESS-1, the first saver after the second" wl-after-second HEADLESS-1 \
  "$ARTIFACTS/wl-terminal.png"
ends "wl: over the full-screen terminal, a key" key space
sleep 0.5
check "wl: the terminal is full screen after the run ($(fullscreen_of terminal))" \
  test "$(fullscreen_of terminal)" = 1
as_user swaymsg '[app_id=".*terminal.*"] kill' >/dev/null
sleep 0.5

# swaynag's bar on the top layer: over black, the saver leaves none of it to be seen (what is
# not black in the bar's band is a few flakes).
"${AS_USER[@]}" swaynag -m "Hopfall test bar" >"$ARTIFACTS/wl-swaynag.log" 2>&1 &
nag=$!
track "$nag"
sleep 1
shot HEADLESS-1 wl-nag
convert -size 1280x720 xc:black "$E2E_TMP/black-1280.png"
band=$((1280 * 30))
nag_lit=$(differing "$E2E_TMP/black-1280.png" "$ARTIFACTS/wl-nag.png" 1280x30+0+0)
check "wl: swaynag shows its bar at the top ($nag_lit of $band pixels not black)" \
  test "${nag_lit:-0}" -ge $((band * 9 / 10))
start_saver --black
shot HEADLESS-1 wl-over-nag
over_lit=$(differing "$E2E_TMP/black-1280.png" "$ARTIFACTS/wl-over-nag.png" 1280x30+0+0)
check "wl: the saver covers swaynag's bar ($over_lit of $band pixels not black)" \
  test "${over_lit:-$band}" -le $((band / 10))
ends "wl: over swaynag's bar, a key" key space
stop_pid "$nag"

# A second saver is not counted with --window, and one in a window does not count either.
start_saver --window 300x200
"${AS_USER[@]}" "$WL_HOME/bin/hopfall" --count 20 >/dev/null 2>&1 &
second=$!
track "$second"
sleep 3
check "wl: a full-screen saver runs beside one in a window" alive "$second"
stop_pid "$second"
ends "wl: --window beside it, Escape" key Escape

# --- Two outputs ----------------------------------------------------------------------------------
as_user swaymsg create_output >/dev/null
as_user swaymsg output HEADLESS-2 resolution 1024x768 bg "$WL_HOME/desk.png" fill >/dev/null
sleep 1.5
start_saver --all-monitors
moving "HEADLESS-1, every output" wl-all HEADLESS-1
moving "HEADLESS-2, every output" wl-all-2 HEADLESS-2
ends "wl: every output, a key" key space

# black NAME SHOT OUTPUT: the output is black, and stays so (it gets black in the first frame and
# nothing after).
black() {
  local name=$1 output=$3 mean later
  shot "$output" "$2"
  sleep 0.5
  shot "$output" "$2-later"
  mean=$(image_mean "$ARTIFACTS/$2.png")
  later=$(image_mean "$ARTIFACTS/$2-later.png")
  check "$2: $name is black (mean $mean, 0.5 s later $later)" test "$mean" = 0 -a "$later" = 0
}

# MONNUM=1, the default: flakes on the first output, the other black, and black within a second
# of the flakes showing on the first (a compositor not yet showing an output when its first
# picture came left the desktop there for seconds).
"${SESSION[@]}" "$WL_HOME/bin/hopfall" >"$WL_HOME/saver.out" 2>"$WL_HOME/saver.err" &
SAVER_PID=$!
track "$SAVER_PID"
convert "$WL_HOME/desk.png" -resize '1280x720!' "$E2E_TMP/desk-1280.png"
flakes_at="" black_at=""
for _ in $(seq 1 80); do
  as_user grim -t ppm -o HEADLESS-1 "$WL_HOME/shots/poll-1.ppm"
  as_user grim -t ppm -o HEADLESS-2 "$WL_HOME/shots/poll-2.ppm"
  now=$(date +%s%N)
  if [[ -z $flakes_at ]] &&
    [[ $(differing "$E2E_TMP/desk-1280.png" "$WL_HOME/shots/poll-1.ppm" 1280x720+0+0) -ge $((1280 * 720 / 400)) ]]; then
    flakes_at=$now
  fi
  if [[ -z $black_at && $(image_mean "$WL_HOME/shots/poll-2.ppm") == 0 ]]; then black_at=$now; fi
  [[ -n $flakes_at && -n $black_at ]] && break
  sleep 0.05
done
if [[ -n $flakes_at && -n $black_at ]]; then
  apart=$(((black_at - flakes_at) / 1000000))
  check "wl: HEADLESS-2 black within a second of the flakes on HEADLESS-1 ($apart ms after)" \
    test "$apart" -le 1000
else
  fail "wl: both outputs right" "flakes on HEADLESS-1: ${flakes_at:-never}, HEADLESS-2 black: ${black_at:-never}"
fi
moving "HEADLESS-1, the first output" wl-first HEADLESS-1
black "HEADLESS-2 with MONNUM=1" wl-first-other HEADLESS-2
ends "wl: two outputs, a key" key space

start_saver --output HEADLESS-2
moving "HEADLESS-2 named by --output" wl-named HEADLESS-2
black "HEADLESS-1 with --output HEADLESS-2" wl-named-other HEADLESS-1
ends "wl: two outputs, --output, a key" key space

# --- A window -------------------------------------------------------------------------------------
start_saver --window 400x300
shot HEADLESS-1 wl-window
cursor move 40 40
sleep 0.5
check "wl: --window does not end on pointer moves" alive "$SAVER_PID"
ends "wl: --window, Escape" key Escape

# --- Scale 2 --------------------------------------------------------------------------------------
# HEADLESS-1 at scale 2 (640x360 in the compositor's space, 1280x720 pixels). The saver's buffer
# is of its real pixels: a desktop of one-pixel checks comes back whole through grim's picture and
# the saver's frames, where a buffer of half the pixels would leave half of them wrong. The sprites
# are twice the size: over black, 200 of them light about four times the pixels they do at scale 1.
convert -size 1280x720 pattern:gray50 "$WL_HOME/checks.png"
chown "$WL_USER:$WL_USER" "$WL_HOME/checks.png"
as_user swaymsg output HEADLESS-1 bg "$WL_HOME/checks.png" fill >/dev/null
as_user swaymsg output HEADLESS-1 scale 2 >/dev/null
sleep 1.5
start_saver
moving "HEADLESS-1 at scale 2 (one-pixel checks)" wl-scale2 HEADLESS-1 "$WL_HOME/checks.png"
check "wl-scale2: grim's picture of it is 1280x720" \
  test "$(identify -format '%wx%h' "$ARTIFACTS/wl-scale2.png")" = 1280x720
ends "wl: scale 2, a key" key space
# -fps at scale 2: the lettering twice the size (font pixels 4x4, 308x92), 10 pixels in.
start_saver -fps
shot HEADLESS-1 wl-scale2-fps
fps_box_check wl-scale2-fps wl-scale2-fps "308x92+10+$((720 - 10 - 92))"
ends "wl: scale 2, -fps, a key" key space
# lit_share SHOT: the share of the output's pixels the flakes light over black.
lit_share() { convert "$ARTIFACTS/$1.png" -colorspace gray -threshold 5% -format '%[fx:mean]' info:; }
start_saver --black --count 200
shot HEADLESS-1 wl-scale2-black
ends "wl: scale 2 over black, a key" key space
as_user swaymsg output HEADLESS-1 scale 1 bg "$WL_HOME/desk.png" fill >/dev/null
sleep 1.5
start_saver --black --count 200
shot HEADLESS-1 wl-scale1-black
ends "wl: scale 1 over black, a key" key space
lit2=$(lit_share wl-scale2-black)
lit1=$(lit_share wl-scale1-black)
check "wl: sprites twice the size at scale 2 ($lit2 of the pixels lit, $lit1 at scale 1)" \
  awk -v a="$lit2" -v b="$lit1" 'BEGIN { exit !(b > 0 && a / b >= 2.5 && a / b <= 6) }'

# --- Started when idle: the packaged sway example -------------------------------------------------
# Its swayidle line run as sway runs an exec line (swaymsg exec), the timeout cut to 2 seconds.
idle_line=$(sed -n 's/^exec \(swayidle .*\)$/\1/p' "$E2E_ROOT/platform/wayland/sway-config")
check "the sway example has a swayidle line ($idle_line)" grep -q "timeout 600 'hopfall'" <<<"$idle_line"
as_user swaymsg "exec ${idle_line/timeout 600/timeout 2}" >/dev/null
idle_saver=""
for _ in $(seq 1 50); do
  idle_saver=$(saver_processes)
  [[ -n $idle_saver ]] && break
  sleep 0.2
done
check "wl: swayidle starts hopfall after 2 idle seconds" test -n "$idle_saver"
# It would start another 2 seconds after this one ends: it goes first.
for pid in $(pgrep -u "$WL_USER" -x swayidle); do stop_pid "$pid"; done
if [[ -n $idle_saver ]]; then
  sleep 3  # grim, then the flakes are placed
  moving "HEADLESS-1, started by swayidle" wl-idle HEADLESS-1
  key space
  for _ in $(seq 1 50); do
    [[ -z $(saver_processes) ]] && break
    sleep 0.1
  done
  check "wl: a key ends the saver swayidle started" test -z "$(saver_processes)"
fi

# --- Outputs that come and go, sizes past the limits, helpers that hang ---------------------------
# Functions, as the sanitizer build runs them again below. HEADLESS-2 (1024x768) is there when
# they start and when they end.

# outputs_follow NAME ARGS...: HEADLESS-2 added under the running saver, then gone again: it
# follows both, says nothing, and a key still ends it. WL_OUTPUT_RUNS times (1 unless set).
outputs_follow() {
  local name=$1 run
  shift
  for run in $(seq 1 "${WL_OUTPUT_RUNS:-1}"); do
    as_user swaymsg output HEADLESS-2 disable >/dev/null
    sleep 0.5
    start_saver "$@"
    as_user swaymsg output HEADLESS-2 enable >/dev/null
    sleep 1.5
    check "$name ($run): runs on with an output added" alive "$SAVER_PID"
    as_user swaymsg output HEADLESS-2 disable >/dev/null
    sleep 1.5
    check "$name ($run): runs on with the output gone" alive "$SAVER_PID"
    ends "$name ($run): a key" key space
    check "$name ($run): nothing said ($(head -n 1 "$WL_HOME/saver.err" | head -c 200))" \
      test ! -s "$WL_HOME/saver.err"
    as_user swaymsg output HEADLESS-2 enable >/dev/null
    sleep 1
  done
}

# past_limits NAME: with every output covered, HEADLESS-2 made 16000 pixels wide (side by side
# past the 16384 the saver takes), then in a storm of sizes and of going and coming: the saver
# keeps running, says at most one line, and follows again once the outputs fit.
past_limits() {
  local name=$1 size
  start_saver --all-monitors
  as_user swaymsg output HEADLESS-2 resolution 16000x200 >/dev/null
  sleep 1.5
  check "$name: runs on past the widest screen it takes" alive "$SAVER_PID"
  black "HEADLESS-2, kept black past the limits" "$name-black" HEADLESS-2
  moving "HEADLESS-1 beside the output past the limits" "$name-beside" HEADLESS-1
  for size in 1024x768 17000x100 800x600 16000x16000 640x480 20000x200 1024x768; do
    as_user swaymsg output HEADLESS-2 resolution "$size" >/dev/null
    as_user swaymsg output HEADLESS-2 disable >/dev/null
    as_user swaymsg output HEADLESS-2 enable >/dev/null
    sleep 0.05
  done
  sleep 2
  check "$name: runs on after a storm of outputs" alive "$SAVER_PID"
  check "$name: at most one line ($(head -n 1 "$WL_HOME/saver.err" | head -c 200))" \
    test "$(wc -l <"$WL_HOME/saver.err")" -le 1
  moving "HEADLESS-1 once the outputs fit again" "$name" HEADLESS-1
  ends "$name: a key" key space
}

# gone_or_zombie PID: the process has ended (a zombie is ended, waiting for its reaper).
gone_or_zombie() {
  ! kill -0 "$1" 2>/dev/null || [[ $(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) == Z ]]
}

# hanging_helper NAME: grim that hangs (a stand-in first in PATH, with a process of its own): a
# SIGTERM ends the saver at once, and after kill -KILL of the saver nothing of grim is left 1 s on.
hanging_helper() {
  local name=$1 fake="$WL_HOME/fake" how helper child
  install -d -o "$WL_USER" -g "$WL_USER" "$fake"
  printf '#!/bin/sh\necho $$ >%s/grim.pid\nsleep 60 &\necho $! >%s/grim-child.pid\nwait\n' \
    "$fake" "$fake" >"$fake/grim"
  chmod 755 "$fake/grim"
  for how in TERM KILL; do
    rm -f "$fake"/*.pid
    "${SESSION[@]}" PATH="$fake:$WL_HOME/bin:/usr/bin:/bin" "$SAVER_BIN" \
      >"$WL_HOME/saver.out" 2>"$WL_HOME/saver.err" &
    SAVER_PID=$!
    track "$SAVER_PID"
    for _ in $(seq 1 100); do
      [[ -s $fake/grim-child.pid ]] && break
      sleep 0.1
    done
    helper=$(cat "$fake/grim.pid" 2>/dev/null)
    child=$(cat "$fake/grim-child.pid" 2>/dev/null)
    if [[ -z $helper || -z $child ]]; then
      fail "$name: SIG$how" "the stand-in grim did not start"
      stop_pid "$SAVER_PID"
      continue
    fi
    kill -"$how" "$SAVER_PID"
    if [[ $how == TERM ]]; then
      if wait_exit "$SAVER_PID" 3; then
        check "$name: SIGTERM while grim hangs ends it with 0 (exit $EXIT_CODE)" test "$EXIT_CODE" = 0
      else
        fail "$name: SIGTERM while grim hangs" "still running after 3 s"
        stop_pid "$SAVER_PID"
      fi
      no_sanitizer_report "$name: SIGTERM while grim hangs"
    else
      wait "$SAVER_PID" 2>/dev/null
      sleep 1
    fi
    check "$name: SIG$how: grim gone ($helper)" gone_or_zombie "$helper"
    check "$name: SIG$how: what grim started gone ($child)" gone_or_zombie "$child"
    stop_pid "$helper"
    stop_pid "$child"
  done
}

outputs_follow "wl: outputs that come and go"
outputs_follow "wl: outputs that come and go, every output" --all-monitors
past_limits wl-past-limits
hanging_helper "wl: a hanging grim"

# --- The compositor stopped before the saver starts -----------------------------------------------
# Its socket takes the connection and nothing answers: one line naming it, exit 1 (no X server
# here to go on on), within the saver's deadline of 5 s.
kill -STOP "$SWAY_PID"
started=$(date +%s%N)
start_saver
if wait_exit "$SAVER_PID" 5; then
  took=$((($(date +%s%N) - started) / 1000000))
  check "wl: sway stopped before the start: exit 1 (got $EXIT_CODE in $took ms)" test "$EXIT_CODE" = 1
  check "wl: sway stopped before the start: within 8 s ($took ms)" test "$took" -lt 8000
  check "wl: sway stopped before the start: one line naming it ($(head -c 160 "$WL_HOME/saver.err"))" \
    eval '[[ $(wc -l <"$WL_HOME/saver.err") == 1 ]] && grep -q wayland-1 "$WL_HOME/saver.err"'
else
  fail "wl: sway stopped before the start" "still running 8 s after it started"
  stop_pid "$SAVER_PID"
fi
kill -CONT "$SWAY_PID"
sleep 0.5

# --- The same under AddressSanitizer and UndefinedBehaviorSanitizer -------------------------------
# The sanitizer build's hopfall (make sanitize), where faults the release build survives by luck
# stop the saver with a report: the main cases again, LeakSanitizer on at exit.
SANITIZED=${HOPFALL_SANITIZED:-$E2E_ROOT/build/sanitize/hopfall}
if [[ -x $SANITIZED ]]; then
  install -d -o "$WL_USER" -g "$WL_USER" "$WL_HOME/sanitized"
  install -m 755 "$SANITIZED" "$WL_HOME/sanitized/hopfall"
  SAVER_BIN="$WL_HOME/sanitized/hopfall"
  SESSION=("${AS_USER[@]}" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1)
  start_saver
  moving "HEADLESS-1 (sanitizer build)" wl-asan-one HEADLESS-1
  ends "wl-asan: a key" key space
  outputs_follow "wl-asan: outputs that come and go"
  outputs_follow "wl-asan: outputs that come and go, every output" --all-monitors
  past_limits wl-asan-past-limits
  hanging_helper "wl-asan: a hanging grim"
  SAVER_BIN="$WL_HOME/bin/hopfall"
  SESSION=("${AS_USER[@]}")
else
  fail "wl-asan" "no sanitizer build at $SANITIZED (make sanitize builds it)"
fi

# --- Signals and the compositor -------------------------------------------------------------------
start_saver
kill -STOP "$SWAY_PID"
started=$(date +%s%N)
kill -TERM "$SAVER_PID"
if wait_exit "$SAVER_PID" 3; then
  took=$((($(date +%s%N) - started) / 1000000))
  check "wl: SIGTERM with the compositor stopped ends it ($took ms)" test "$took" -lt 3000
else
  fail "wl: SIGTERM with the compositor stopped" "still running after 3 s"
  stop_pid "$SAVER_PID"
fi
kill -CONT "$SWAY_PID"
sleep 0.5
check "wl: SIGTERM: no saver process left" test -z "$(saver_processes)"

start_saver
compositor_killed "wl: the compositor killed" "$SWAY_PID"
check "wl: no saver process left after sway" test -z "$(saver_processes)"

# --- A second compositor: weston ------------------------------------------------------------------
# Debian's weston, headless, is not a wlroots compositor: grim gets nothing from it (the saver
# goes on over black, saying nothing) and it has no seat. Its GL renderer, on Mesa's software
# rasteriser, is used: screenshots of its pixman renderer lose the colours of a client whose
# XRGB pixels leave the unused byte 0 (weston-screenshooter writes them as transparent).
"${AS_USER[@]}" weston --backend=headless-backend.so --use-gl --width=1280 --height=720 --debug \
  --socket=wayland-2 --no-config >"$ARTIFACTS/wl-weston.log" 2>&1 &
WESTON_PID=$!
track "$WESTON_PID"
for _ in $(seq 1 100); do
  [[ -S "$WL_HOME/run/wayland-2" ]] && break
  sleep 0.1
done
sleep 1
check "weston: runs headless as $WL_USER" alive "$WESTON_PID"
SESSION=("${AS_USER[@]}" WAYLAND_DISPLAY=wayland-2)
install -d -o "$WL_USER" -g "$WL_USER" "$WL_HOME/wshots"
# wshot SHOT: weston-screenshooter's picture of the output, its alpha dropped.
wshot() {
  rm -f "$WL_HOME"/wshots/*.png
  (cd "$WL_HOME/wshots" && "${SESSION[@]}" weston-screenshooter)
  convert "$WL_HOME"/wshots/*.png -alpha off "$ARTIFACTS/$1.png"
}

start_saver
wshot wl-weston
sleep 0.5
wshot wl-weston-later
convert -size 1280x720 xc:black "$E2E_TMP/black.png"
area=$((1280 * 720))
lit=$(differing "$E2E_TMP/black.png" "$ARTIFACTS/wl-weston.png" 1280x720+0+0)
moved=$(differing "$ARTIFACTS/wl-weston.png" "$ARTIFACTS/wl-weston-later.png" 1280x720+0+0 0)
check "wl-weston: flakes over black where grim gets nothing ($lit of $area pixels lit)" \
  between "${lit:-0}" $((area / 400)) $((area / 4))
check "wl-weston: the flakes move ($moved pixels changed in 0.5 s)" between "${moved:-0}" 1 "$area"
check "weston: nothing said of the picture grim could not take" test ! -s "$WL_HOME/saver.err"
started=$(date +%s%N)
kill -TERM "$SAVER_PID"
if wait_exit "$SAVER_PID" 3; then
  took=$((($(date +%s%N) - started) / 1000000))
  check "weston: SIGTERM ends it ($took ms, exit $EXIT_CODE)" test "$took" -lt 3000 -a "$EXIT_CODE" = 0
else
  fail "weston: SIGTERM" "still running after 3 s"
  stop_pid "$SAVER_PID"
fi

start_saver
compositor_killed "weston: killed" "$WESTON_PID"
check "wl: no saver process left at the end" test -z "$(saver_processes)"
summary
