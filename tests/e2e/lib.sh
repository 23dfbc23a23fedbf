# Shared helpers of the end-to-end tests: virtual displays, a Wine prefix per run, assertions.
# Every process a test starts is stopped by its PID, never by name.

set -u

E2E_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
SCR="$E2E_ROOT/build/windows/Hopfall.scr"
PARENT_EXE="$E2E_ROOT/build/windows/e2e/parent_window.exe"
ARTIFACTS="${E2E_ARTIFACTS:-$E2E_ROOT/build/e2e-artifacts}"
mkdir -p "$ARTIFACTS"

E2E_TMP=$(mktemp -d /tmp/hopfall-e2e.XXXXXX)
E2E_PIDS=()
E2E_XVFB_PID=""
PASSED=0
FAILED=0

log() { printf '  %s\n' "$*"; }

pass() {
  PASSED=$((PASSED + 1))
  printf 'PASS %s\n' "$1"
}

fail() {
  FAILED=$((FAILED + 1))
  printf 'FAIL %s: %s\n' "$1" "$2"
}

# check NAME CONDITION-COMMAND... : passes when the command succeeds.
check() {
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name" "$*"; fi
}

track() { E2E_PIDS+=("$1"); }

# add_user NAME HOME / remove_user NAME: a throwaway user for a run (no home made, no login).
# Suites run side by side, and useradd and userdel give up while another holds the user
# database's lock: both try again for a while, and say why when they give up.
user_tool() {
  local _
  for _ in $(seq 1 60); do
    "$@" 2>"$E2E_TMP/user-tool.err" && return 0
    grep -q 'lock' "$E2E_TMP/user-tool.err" || break
    sleep 0.25
  done
  cat "$E2E_TMP/user-tool.err" >&2
  return 1
}
add_user() { user_tool useradd -M -d "$2" -s /usr/sbin/nologin "$1"; }
remove_user() { user_tool userdel "$1"; }

stop_pid() {
  local pid=$1
  kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid" 2>/dev/null
  for _ in $(seq 1 20); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null
}

stop_xvfb() {
  if [[ -n "${WINEPREFIX:-}" && -d "${WINEPREFIX:-}" ]]; then
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
  fi
  if [[ -n "$E2E_XVFB_PID" ]]; then
    stop_pid "$E2E_XVFB_PID"
    E2E_XVFB_PID=""
  fi
}

# Wine keeps a prefix's server socket in /tmp/wine-XXXXXX/server-DEV-INODE, named after the
# prefix's device and inode: the folder of this run's prefix goes with the run.
remove_wine_server_dir() {
  [[ -n "${WINEPREFIX:-}" && -d "$WINEPREFIX" ]] || return 0
  local id dir
  id=$(stat -c 'server-%D-%i' "$WINEPREFIX" | awk -F- '{ printf "%s-%s-%x", $1, $2, $3 }')
  for dir in /tmp/wine-*/"$id"; do
    [[ -d $dir ]] && rm -rf "$(dirname "$dir")"
  done
}

cleanup() {
  local pid
  for pid in "${E2E_PIDS[@]}"; do stop_pid "$pid"; done
  stop_xvfb
  remove_wine_server_dir
  rm -rf "$E2E_TMP"
}
trap cleanup EXIT

# start_xvfb DEPTH [WxH]: a fresh virtual display; sets DISPLAY.
start_xvfb() {
  local depth=$1 size=${2:-800x600}
  local fifo="$E2E_TMP/displayfd.$$"
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${size}x${depth}" -nolisten tcp -noreset 3>"$fifo" 2>"$E2E_TMP/xvfb.log" &
  E2E_XVFB_PID=$!
  local number
  read -r -t 20 number <"$fifo"
  rm -f "$fifo"
  if [[ -z "$number" ]]; then
    echo "Xvfb did not start: $(grep -v '^ *$' "$E2E_TMP/xvfb.log" | tail -n 3 | tr '\n' ' ')" >&2
    return 1
  fi
  export DISPLAY=":$number"
}

# A fresh Wine prefix for this run, told to draw the dialog's Japanese font with IPAGothic.
setup_wine() {
  export WINEPREFIX="$E2E_TMP/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
  if [[ ! -d "$WINEPREFIX" ]]; then
    wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'ＭＳ ゴシック' /d 'IPAGothic' /f \
      >/dev/null 2>&1
  fi
  # Keep the server, and with it what Wine knows of the pointer, between the test's processes.
  wineserver -p
}

# Wine learns where the X pointer is only from pointer events over one of its windows; a real
# desktop always knows. Show a window, move over it, close it.
prime_pointer() {
  local x=$1 y=$2
  wine "$PARENT_EXE" 0 0 200 200 4000 >/dev/null 2>&1 &
  local pid=$!
  track "$pid"
  wait_for_window '^Hopfall Test Parent$' 20 >/dev/null || true
  xdotool mousemove 50 50
  sleep 0.2
  xdotool mousemove 60 60
  sleep 0.2
  wait "$pid" 2>/dev/null
  xdotool mousemove "$x" "$y"
  sleep 0.3
}

# wait_for_window NAME-REGEX SECONDS: prints the first matching window id.
wait_for_window() {
  local name=$1 seconds=$2 id
  for _ in $(seq 1 $((seconds * 10))); do
    id=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n 1)
    if [[ -n "$id" ]]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# wait_exit PID SECONDS: true when the process ended within the time; its code in EXIT_CODE.
EXIT_CODE=""
wait_exit() {
  local pid=$1 seconds=$2
  for _ in $(seq 1 $((seconds * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      EXIT_CODE=$?
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# ends_at_once NAME ERRFILE COMMAND...: COMMAND, started now with its stderr in ERRFILE, ends
# within 2 s with exit 0 (a second full-screen saver leaving the first as it is); stopped after 3 s.
ends_at_once() {
  local name=$1 err=$2 started took pid
  shift 2
  started=$(date +%s%N)
  "$@" >/dev/null 2>"$err" &
  pid=$!
  track "$pid"
  if wait_exit "$pid" 3; then
    took=$((($(date +%s%N) - started) / 1000000))
    check "$name ends at once ($took ms, exit $EXIT_CODE: $(head -c 80 "$err"))" \
      test "$EXIT_CODE" = 0 -a "$took" -lt 2000
  else
    fail "$name" "still running after 3 s"
    stop_pid "$pid"
  fi
}

alive() { kill -0 "$1" 2>/dev/null; }

# The window handle the test parent prints: its window can be on screen before the line is
# written, so wait for it (10 s at most).
parent_handle() {
  for _ in $(seq 100); do
    [[ -s "$1" ]] && break
    sleep 0.1
  done
  head -n 1 "$1" | tr -d '\r'
}

# run_scr ARGS...: starts the saver under Wine in SCR_FOLDER (the test's folder unless set),
# through the command in SCR_RUNNER when set (e.g. setpriv); PID in SCR_PID.
SCR_PID=""
SCR_FOLDER=""
SCR_RUNNER=()
run_scr() {
  (cd "${SCR_FOLDER:-$E2E_TMP}" && exec ${SCR_RUNNER[@]+"${SCR_RUNNER[@]}"} wine "$SCR" "$@") \
    >/dev/null 2>&1 &
  SCR_PID=$!
  track "$SCR_PID"
}

# own_savers: the Hopfall.scr processes of this test's Wine prefix, one "PID command" a line.
# Another run's saver on the same machine (a soak, another suite) is not ours to count.
own_savers() {
  local pid
  for pid in $(pgrep -f Hopfall.scr); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    fi
  done
}

screenshot() {
  import -window root "$ARTIFACTS/$1.png" 2>/dev/null
}

# hold_window X Y W H: the test's own window ($TEST_WINDOW, with no background: it shows what the
# screen showed) there, as another program would hand one to the saver; its owner's pid in
# HOLDER, its id (decimal) in HELD.
hold_window() {
  rm -f "$E2E_TMP/window-id"
  "$TEST_WINDOW" "$@" >"$E2E_TMP/window-id" &
  HOLDER=$!
  track "$HOLDER"
  for _ in $(seq 1 200); do [[ -s "$E2E_TMP/window-id" ]] && break; sleep 0.1; done
  HELD=$(cat "$E2E_TMP/window-id")
  rm -f "$E2E_TMP/window-id"
}

# fps_box_check NAME SHOT BOX: the -fps reading in screenshot SHOT, in BOX (WxH+X+Y): white on
# black alone, two lines of text, the second a load in per cent.
fps_box_check() {
  local name=$1 box_shot="$ARTIFACTS/$2-fps-box.png" colours white
  convert "$ARTIFACTS/$2.png" -crop "$3" +repage "$box_shot"
  colours=$(convert "$box_shot" -format '%k' info:)
  white=$(convert "$box_shot" -colorspace gray -format '%[fx:mean]' info:)
  log "$name: the -fps box has $colours colours, white share $white"
  check "$name: the -fps box is white on black alone" test "$colours" = 2
  check "$name: the -fps box holds two lines of text" \
    awk -v w="$white" 'BEGIN { exit !(w > 0.08 && w < 0.4) }'
  # A reading, whole: "Load: 1.3%" has its '%' in columns 9 to 11 of the second line, where the
  # first picture ("Load: ...") is blank. The box is 77 font pixels wide; a character 6, 3 in.
  local s=$((${3%%x*} / 77)) lit
  lit=$(convert "$box_shot" -crop "$((18 * s))x$((7 * s))+$(((3 + 9 * 6) * s))+$(((3 + 10) * s))" \
    +repage -colorspace gray -format '%[fx:mean]' info:)
  check "$name: the -fps box shows a reading, not the dots before the first ($lit)" \
    awk -v w="$lit" 'BEGIN { exit !(w > 0.05) }'
}

# until_drawn SECONDS SHOOT READY: runs SHOOT (which takes a screenshot), then READY (which
# judges it), again every half second until READY holds or SECONDS pass. A start slowed by a busy
# machine gets its time; one that is drawn at once costs one shot. What READY judges is checked
# again afterwards, so a run that never gets there still fails there.
until_drawn() {
  local end=$((SECONDS + $1)) shoot=$2 ready=$3
  while :; do
    $shoot
    $ready && return 0
    ((SECONDS >= end)) && return 1
    sleep 0.5
  done
}

# not_black NAME: screenshot NAME shows something over black.
not_black() { within "$(image_mean "$ARTIFACTS/$1.png")" 0.0001 1; }

# Mean of all channels of a screenshot, 0..1.
image_mean() {
  convert "$1" -colorspace gray -format '%[fx:mean]' info: 2>/dev/null
}

summary() {
  printf '%s: %d passed, %d failed\n' "$(basename "$0")" "$PASSED" "$FAILED"
  [[ $FAILED -eq 0 ]]
}

# differing A B GEOMETRY [FUZZ]: how many pixels of the region differ between two screenshots.
differing() {
  local fuzz=${4:-6%}
  convert "$1" -crop "$3" +repage "$E2E_TMP/region-a.png"
  convert "$2" -crop "$3" +repage "$E2E_TMP/region-b.png"
  compare -metric AE -fuzz "$fuzz" "$E2E_TMP/region-a.png" "$E2E_TMP/region-b.png" null: 2>&1 |
    sed 's/ .*//'
}

# between N LOW HIGH: LOW <= N <= HIGH.
between() { [[ $1 -ge $2 && $1 -le $3 ]]; }

# --- Several monitors on one Xvfb screen -------------------------------------------------------

# geometry_parts WxH+X+Y: "W H X Y"
geometry_parts() { echo "$1" | sed -E 's/[x+]/ /g'; }

# A monitor for xrandr: W/mmxH/mm+X+Y at about 100 pixels an inch.
monitor_spec() {
  local w h x y
  read -r w h x y <<<"$(geometry_parts "$1")"
  echo "$w/$((w * 254 / 1000))x$h/$((h * 254 / 1000))+$x+$y"
}

# lit NAME SHOT PICTURE GEOMETRY: the region shows the picture with flakes over it, and they move.
lit() {
  local name=$1 shot=$2 picture=$3 geometry=$4 w h x y
  read -r w h x y <<<"$(geometry_parts "$geometry")"
  local area=$((w * h)) changed moved
  changed=$(differing "$picture" "$ARTIFACTS/$shot.png" "$geometry")
  moved=$(differing "$ARTIFACTS/$shot.png" "$ARTIFACTS/$shot-later.png" "$geometry" 0)
  convert "$ARTIFACTS/$shot.png" -crop "$geometry" +repage "$ARTIFACTS/$shot-$name.png"
  # Flakes cover a few per cent; a picture out of place would change nearly every pixel.
  check "$shot: $name shows the picture under flakes ($changed of $area pixels differ)" \
    between "${changed:-0}" $((area / 200)) $((area / 4))
  check "$shot: $name's flakes move ($moved pixels changed in 0.5 s)" between "${moved:-0}" 1 "$area"
}

# dark NAME SHOT GEOMETRY: the region is black.
dark() {
  local name=$1 shot=$2 geometry=$3 mean
  convert "$ARTIFACTS/$shot.png" -crop "$geometry" +repage "$ARTIFACTS/$shot-$name.png"
  mean=$(image_mean "$ARTIFACTS/$shot-$name.png")
  check "$shot: $name stays black (mean $mean)" test "$mean" = 0
}

# split_screen PRIMARY OTHER: the screen's two monitors (WxH+X+Y), the first the primary.
split_screen() {
  xrandr --setmonitor HOPFALL-PRIMARY "$(monitor_spec "$1")" screen >/dev/null 2>&1
  xrandr --setmonitor HOPFALL-OTHER "$(monitor_spec "$2")" none >/dev/null 2>&1
}

# show_desktop WxH SHOT: a picture on the root window to fall over, and a screenshot of it.
show_desktop() {
  convert -size "$1" gradient:'#2050a0-#b07030' -fill white \
    -draw "rectangle 600,180 700,260" "$E2E_TMP/desk.png"
  display -window root "$E2E_TMP/desk.png" >/dev/null 2>&1 &
  track $!
  sleep 1
  screenshot "$2"
}

# within V LOW HIGH: LOW <= V <= HIGH for decimal numbers.
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }

# tall_share IMAGE [LIMIT]: the share (0..1) of the lit shapes of a screenshot over black taller
# than LIMIT pixels (24): no sprite is at scale 1 (two that touch may be), most are at 2 and more.
tall_share() {
  convert "$1" -colorspace gray -threshold 8% -define connected-components:verbose=true \
    -connected-components 8 null: 2>/dev/null |
    awk -v limit="${2:-24}" '/: [0-9]+x[0-9]+\+/ {
           split($2, size, /[x+]/)
           if ($NF ~ /gray\(255\)|white/ && size[1] > 2 && size[2] > 2) { n++; if (size[2] > limit) tall++ }
         }
         END { printf "%.2f", n == 0 ? 0 : tall / n }'
}
