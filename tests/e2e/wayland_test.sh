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
# swayidle line starting it. Then the same under weston, headless, which offers no layer shell:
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
start_saver() {
  # Started directly, so that $! is the saver itself (setpriv and env exec it).
  "${SESSION[@]}" "$WL_HOME/bin/hopfall" "$@" >"$WL_HOME/saver.out" 2>"$WL_HOME/saver.err" &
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
started=$(date +%s%N)
"${AS_USER[@]}" "$WL_HOME/bin/hopfall" >"$WL_HOME/second.out" 2>"$WL_HOME/second.err" &
second=$!
track "$second"
if wait_exit "$second" 3; then
  took=$((($(date +%s%N) - started) / 1000000))
  check "wl: a second saver ends at once ($took ms, exit $EXIT_CODE: $(head -c 80 "$WL_HOME/second.err"))" \
    test "$EXIT_CODE" = 0 -a "$took" -lt 2000
else
  fail "wl: a second saver" "still running after 3 s"
  stop_pid "$second"
fi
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
