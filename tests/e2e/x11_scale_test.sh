#!/usr/bin/env bash
# The Linux saver on a desktop scaled for high DPI: Xft.dpi 192 in the X resources gives sprites
# twice their size, no Xft.dpi keeps them at 24 pixels, and --scale fixes the scale whatever the
# resources say.
source "$(dirname "$0")/lib.sh"

HOPFALL="${HOPFALL_BUILD:-$E2E_ROOT/build/linux}/hopfall"

# shot NAME ARGS...: the saver full screen over black with 40 flakes, a screenshot once they fell in.
shot() {
  local name=$1
  shift
  (cd "$E2E_TMP" && exec "$HOPFALL" --black --count 40 --no-fade "$@") >/dev/null 2>&1 &
  local pid=$!
  track "$pid"
  sleep 4
  until_drawn 16 "screenshot $name" "not_black $name" || true
  kill -TERM "$pid" 2>/dev/null
  wait_exit "$pid" 5 || stop_pid "$pid"
}

start_xvfb 24 800x600 || { fail "xvfb" "no display"; summary; exit 1; }
shot x11-scale-none
h1=$(tall_share "$ARTIFACTS/x11-scale-none.png")
check "no Xft.dpi: flakes keep their 24-pixel size ($h1 of shapes taller than 24)" within "$h1" 0 0.2

printf 'Xft.dpi: 192\n' | xrdb -merge
shot x11-scale-192
h2=$(tall_share "$ARTIFACTS/x11-scale-192.png")
check "Xft.dpi 192: flakes twice their size ($h2 of shapes taller than 24)" within "$h2" 0.3 1

shot x11-scale-192-fixed --scale 1
h3=$(tall_share "$ARTIFACTS/x11-scale-192-fixed.png")
check "Xft.dpi 192 with --scale 1: the option wins ($h3 of shapes taller than 24)" within "$h3" 0 0.2

printf 'Xft.dpi: 96\n' | xrdb -merge
shot x11-scale-3 --scale 3
h4=$(tall_share "$ARTIFACTS/x11-scale-3.png")
check "--scale 3 with Xft.dpi 96: the option wins, flakes larger still ($h4 of shapes taller than 24)" \
  within "$h4" 0.4 1
stop_xvfb
summary
