#!/usr/bin/env bash
# hopfall inside the real xscreensaver under Xvfb: the daemon runs it from `programs:` and it falls
# over the desktop picture xscreensaver-getimage gives it (the daemon has covered the screen by
# then); -deactivate ends it with nothing of it left running; -exit stops the daemon. Its
# `programs:` line asks for -fps, as a user may add it: the frame rate shows in the bottom left
# corner over the frames. Then the command line xscreensaver-settings starts a preview with
# (--root --window-id ID) draws into the window it names; hopfall.xml offers what the settings
# program expects of a hack that shows pictures.
#
# The daemon refuses to run hacks as root. CI runs this suite as root and so makes a throwaway
# user for it (useradd -M, its home a temporary folder), runs the daemon and the hack as that user
# (setpriv), and removes the user, its folder and every process it ran at the end. Run as anyone
# else, the suite is skipped: it cannot make the user.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

BUILD=${HOPFALL_BUILD:-$E2E_ROOT/build/linux}
HOPFALL="$BUILD/hopfall"
TEST_WINDOW="$BUILD/e2e/x11_test_window"
SCREEN_W=800 SCREEN_H=600
# Where the preview's window lies: flakes inside it, nothing changed outside it.
WIN_X=100 WIN_Y=80 WIN_W=400 WIN_H=300

if [[ $(id -u) -ne 0 ]]; then
  echo "SKIP xscreensaver: needs root to make a throwaway user (the daemon runs no hacks as root)"
  summary
  exit 0
fi
if [[ ! -x "$HOPFALL" || ! -x "$TEST_WINDOW" ]]; then
  fail "xscreensaver: build" "no $HOPFALL or $TEST_WINDOW: build first"
  summary
  exit 1
fi
if ! command -v xscreensaver >/dev/null || ! command -v xscreensaver-command >/dev/null; then
  fail "xscreensaver: host" "xscreensaver is not installed (see scripts/packages.txt)"
  summary
  exit 1
fi

XSS_USER="hopfall$$"
XSS_HOME=""

# Every process the throwaway user still runs, by id, then the user and its folder; then what
# lib.sh cleans up (Xvfb, tracked processes, the test's folder).
xss_cleanup() {
  local pid
  if id "$XSS_USER" >/dev/null 2>&1; then
    for pid in $(pgrep -u "$XSS_USER"); do stop_pid "$pid"; done
    remove_user "$XSS_USER"
  fi
  [[ -n "$XSS_HOME" ]] && rm -rf "$XSS_HOME"
  cleanup
}
trap xss_cleanup EXIT

# as_user COMMAND...: runs it as the throwaway user with a plain environment on our display.
# AS_USER is the same prefix for commands started in the background, so that $! is the
# command's own process (setpriv and env exec it).
AS_USER=()
set_as_user() {
  AS_USER=(setpriv --reuid "$XSS_USER" --regid "$XSS_USER" --init-groups
    env -i HOME="$XSS_HOME" USER="$XSS_USER" LOGNAME="$XSS_USER" DISPLAY="$DISPLAY"
    PATH=/usr/local/bin:/usr/bin:/bin)
}
as_user() { "${AS_USER[@]}" "$@"; }

# Every process of the throwaway user, one a line: its id and command line.
user_processes() { pgrep -u "$XSS_USER" -a; }
hack_pid() { pgrep -u "$XSS_USER" -x hopfall | head -n 1; }

# Not black: the mean of all channels of an image, 0..1, above a floor.
brighter_than() { awk -v m="$(image_mean "$1")" -v f="$2" 'BEGIN { exit !(m > f) }'; }

XSS_HOME=$(mktemp -d /tmp/hopfall-xss.XXXXXX)
add_user "$XSS_USER" "$XSS_HOME" || {
  fail "xscreensaver: user" "useradd $XSS_USER failed"
  summary
  exit 1
}
# The hack where the user may read and run it.
mkdir "$XSS_HOME/bin"
install -m 755 "$HOPFALL" "$XSS_HOME/bin/hopfall"
HACK="$XSS_HOME/bin/hopfall"
cat >"$XSS_HOME/.xscreensaver" <<EOF
timeout: 0:30:00
lock: False
fade: False
unfade: False
splash: False
mode: one
selected: 0
grabDesktopImages: True
chooseRandomImages: False
programs: "Hopfall" $HACK --root --count 60 -fps \\n
EOF
chown -R "$XSS_USER:$XSS_USER" "$XSS_HOME"
chmod 755 "$XSS_HOME"

start_xvfb 24 "${SCREEN_W}x${SCREEN_H}" || {
  fail "xscreensaver: display" "Xvfb did not start"
  summary
  exit 1
}
# The desktop: a picture on the root window (Xvfb -noreset keeps it when `display` exits).
convert -size "${SCREEN_W}x${SCREEN_H}" -seed 7 plasma:fractal "$E2E_TMP/desktop.png"
display -window root "$E2E_TMP/desktop.png" 2>/dev/null
sleep 0.5
screenshot xss-desktop
set_as_user
DESKTOP="$ARTIFACTS/xss-desktop.png"
AREA=$((SCREEN_W * SCREEN_H))

# --- The daemon runs the hack -------------------------------------------------------------------
(cd "$XSS_HOME" && exec "${AS_USER[@]}" xscreensaver -no-splash) >"$ARTIFACTS/xss-daemon.log" 2>&1 &
DAEMON_PID=$!
track "$DAEMON_PID"
daemon_up=0
for _ in $(seq 1 100); do
  if as_user xscreensaver-command -version >/dev/null 2>&1; then
    daemon_up=1
    break
  fi
  sleep 0.1
done
check "xss: the daemon runs as user $XSS_USER" test "$daemon_up" = 1

# -select counts the programs from 1.
as_user xscreensaver-command -select 1 >/dev/null 2>&1
hack=""
for _ in $(seq 1 100); do
  hack=$(hack_pid)
  [[ -n "$hack" ]] && break
  sleep 0.1
done
check "xss: -select 1 starts hopfall" test -n "$hack"
hack=${hack:-none}
log "hack: $(tr '\0' ' ' <"/proc/$hack/cmdline" 2>/dev/null), XSCREENSAVER_WINDOW=$(
  tr '\0' '\n' <"/proc/$hack/environ" 2>/dev/null | sed -n 's/^XSCREENSAVER_WINDOW=//p')"
# The picture is fetched before the first frame (about a second), then the flakes are placed.
sleep 4
xss_shot() { screenshot xss-a; }
xss_drawn() {
  between "$(differing "$DESKTOP" "$ARTIFACTS/xss-a.png" "${SCREEN_W}x${SCREEN_H}+0+0")" \
    $((AREA / 200)) $((AREA / 8))
}
until_drawn 20 xss_shot xss_drawn || true
sleep 1
screenshot xss-b
A="$ARTIFACTS/xss-a.png" B="$ARTIFACTS/xss-b.png"
over=$(differing "$DESKTOP" "$A" "${SCREEN_W}x${SCREEN_H}+0+0")
moved=$(differing "$A" "$B" "${SCREEN_W}x${SCREEN_H}+0+0")
log "under the daemon: $over pixels differ from the desktop, $moved moved in a second"
# Sixty flakes cover a few percent of the screen; black, colour bars or a shifted picture change
# most of it.
check "xss: flakes over the desktop picture, not black" between "$over" $((AREA / 200)) $((AREA / 8))
# -fps: the reading in its own box, 154x46 and 10 pixels in from the bottom left corner, white
# on black alone whatever falls under it.
fps_box_check "xss" xss-a "154x46+10+$((SCREEN_H - 10 - 46))"
check "xss: the screen is not black" brighter_than "$A" 0.15
check "xss: flakes move, the rest stays" between "$moved" 200 $((AREA / 8))
check "xss: the hack still runs" alive "$hack"

as_user xscreensaver-command -deactivate >/dev/null 2>&1
ended=0
for _ in $(seq 1 50); do
  if [[ $hack != none ]] && ! alive "$hack"; then
    ended=1
    break
  fi
  sleep 0.1
done
check "xss: -deactivate ends hopfall" test "$ended" = 1
sleep 0.5
# The daemon and its own helpers may stay; nothing the hack started (xscreensaver-getimage) may.
hack_left() { user_processes | grep -v -E ' (/usr/bin/)?xscreensaver( |$)|xscreensaver-(gfx|systemd)'; }
for _ in $(seq 1 100); do
  left=$(hack_left)
  [[ -z "$left" ]] && break
  sleep 0.1
done
log "the user's processes after -deactivate: $(user_processes | awk '{ print $2 }' | tr '\n' ' ')"
check "xss: nothing of the hack is left running" test -z "$left"

as_user xscreensaver-command -exit >/dev/null 2>&1
check "xss: -exit stops the daemon" wait_exit "$DAEMON_PID" 10
for _ in $(seq 1 100); do
  [[ -z "$(user_processes)" ]] && break
  sleep 0.1
done
check "xss: no process of the user is left" test -z "$(user_processes)"

# --- The settings program's preview --------------------------------------------------------------
# xscreensaver-settings runs `HACK --root --window-id 0xID` in its preview pane; a plain window
# stands in for the pane. The picture follows the user's settings: with grabDesktopImages the
# screen under the window, with desktop grabs forbidden and chooseRandomImages a picture from
# imageDirectory (here one plain blue picture).
mkdir "$XSS_HOME/pictures"
convert -size 640x480 xc:'#2050c0' "$XSS_HOME/pictures/blue.png"
chown -R "$XSS_USER:$XSS_USER" "$XSS_HOME/pictures"
geometry="${WIN_W}x${WIN_H}+${WIN_X}+${WIN_Y}"
win_area=$((WIN_W * WIN_H))

# preview_case NAME GRAB-DESKTOP CHOOSE-IMAGES: runs the preview with those settings; the
# screenshots are NAME-before, NAME-a and NAME-b. Leaves in $over the pixels of the window that
# differ from the screen before, and in $blue the share of the window that is the folder's blue.
preview_case() {
  local name=$1
  printf 'grabDesktopImages: %s\nchooseRandomImages: %s\nimageDirectory: %s\n' "$2" "$3" \
    "$XSS_HOME/pictures" >"$XSS_HOME/.xscreensaver"
  chown "$XSS_USER:$XSS_USER" "$XSS_HOME/.xscreensaver"
  hold_window "$WIN_X" "$WIN_Y" "$WIN_W" "$WIN_H"
  local holder=$HOLDER window
  window=$(printf '0x%x' "$HELD")
  screenshot "$name-before"
  (cd "$XSS_HOME" && exec "${AS_USER[@]}" "$HACK" --root --window-id "$window" --count 60) \
    >"$E2E_TMP/preview.out" 2>&1 &
  local preview=$!
  track "$preview"
  sleep 3.5
  # Until the window shows more than what was under it: the desktop grab or the folder's picture.
  preview_shot() { screenshot "$name-a"; }
  preview_drawn() {
    local changed
    changed=$(differing "$ARTIFACTS/$name-before.png" "$ARTIFACTS/$name-a.png" "$geometry")
    [[ ${changed:-0} -ge $((win_area / 200)) ]]
  }
  until_drawn 20 preview_shot preview_drawn || true
  sleep 0.5
  screenshot "$name-b"
  local before="$ARTIFACTS/$name-before.png" a="$ARTIFACTS/$name-a.png" b="$ARTIFACTS/$name-b.png"
  over=$(differing "$before" "$a" "$geometry")
  moved=$(differing "$a" "$b" "$geometry")
  # Outside the window: the whole screen with the window's place painted over in both.
  local mask=(-fill black -draw
    "rectangle $WIN_X,$WIN_Y $((WIN_X + WIN_W - 1)),$((WIN_Y + WIN_H - 1))")
  convert "$before" "${mask[@]}" "$E2E_TMP/outside-before.png"
  convert "$a" "${mask[@]}" "$E2E_TMP/outside-a.png"
  local outside
  outside=$(differing "$E2E_TMP/outside-before.png" "$E2E_TMP/outside-a.png" \
    "${SCREEN_W}x${SCREEN_H}+0+0")
  blue=$(convert "$a" -crop "$geometry" +repage -fuzz 8% -fill black +opaque '#2050c0' \
    -fill white -opaque '#2050c0' -format '%[fx:mean]' info:)
  log "$name in $window: $over pixels differ from the screen, $moved moved, $outside outside," \
    "blue share $blue"
  check "$name: --root --window-id runs" alive "$preview"
  check "$name: flakes move" between "$moved" 100 $((win_area / 3))
  check "$name: nothing drawn outside the window" test "$outside" = 0
  kill -TERM "$preview"
  check "$name: SIGTERM stops it with 0" wait_exit "$preview" 5
  check "$name: exit code 0" test "$EXIT_CODE" = 0
  check "$name: nothing on stderr or stdout" test ! -s "$E2E_TMP/preview.out"
  stop_pid "$holder"
}

# hopfall.xml: the "Show frame rate" box passes --fps, and <xscreensaver-image /> (which makes
# the settings program offer its image settings) stands among the settings, after the command
# and before the description, as xscreensaver's own configuration files place it.
XML="$E2E_ROOT/platform/x11/hopfall.xml"
check "hopfall.xml is well-formed" xmllint --noout "$XML"
check "hopfall.xml has the Show frame rate box, passing --fps" test \
  "$(xmllint --xpath 'string(/screensaver/boolean[@_label="Show frame rate"]/@arg-set)' "$XML")" = --fps
check "hopfall.xml has <xscreensaver-image />, empty, between the command and the description" test \
  "$(xmllint --xpath 'count(/screensaver/xscreensaver-image[not(node())][preceding-sibling::command][following-sibling::_description])' "$XML")" = 1

preview_case xss-preview-desktop True False
check "xss-preview-desktop: flakes over the screen under the window" \
  between "$over" $((win_area / 200)) $((win_area / 3))
preview_case xss-preview-folder False True
check "xss-preview-folder: the picture from imageDirectory, not the screen" \
  awk -v s="$blue" 'BEGIN { exit !(s > 0.8) }'

summary
