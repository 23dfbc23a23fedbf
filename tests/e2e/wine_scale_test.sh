#!/usr/bin/env bash
# Hopfall.scr on a screen scaled for high DPI under Wine: at 192 DPI (LogPixels, 200 %) the
# sprites are drawn twice their size over the picture's own pixels; at 96 DPI they keep their
# size; SCALE in Hopfall.ini fixes the scale whatever the display says.
source "$(dirname "$0")/lib.sh"

wallpaper="$E2E_TMP/wallpaper.png"
convert -size 800x600 gradient:'#1d4e89-#7fb8d9' \
  -fill '#e8e4d8' -draw 'rectangle 120,100 520,420' \
  -fill '#2b5797' -draw 'rectangle 120,100 520,130' "$wallpaper"

share_differing() {
  compare -metric AE -fuzz 6% "$1" "$2" null: 2>&1 | awk '{ printf "%.4f", $1 / (800 * 600) }'
}

# run_at DPI NAME INI: the saver full screen in a prefix whose display reports DPI; a screenshot
# NAME after the flakes have fallen in.
run_at() {
  local dpi=$1 name=$2 ini=$3
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  printf '%b' "$ini" >"$E2E_TMP/Hopfall.ini"
  prime_pointer 790 590
  run_scr /s
  if wait_for_window '^Screen Saver$' 30 >/dev/null; then
    sleep 4
    until_drawn 16 "screenshot $name" "not_black $name" || true
    xdotool mousemove 700 500
    wait_exit "$SCR_PID" 10 || stop_pid "$SCR_PID"
    return 0
  fi
  fail "$name: /s opens its window" "no window"
  stop_pid "$SCR_PID"
  return 1
}

start_xvfb 24 800x600 || { fail "xvfb" "no display"; summary; exit 1; }
setup_wine
black='[HOPFALL2]\r\nPTNNUM=2\r\nCHRNUM=40\r\nFDONUM=2\r\n'

if run_at 96 wine-scale-96-black "$black"; then
  h96=$(tall_share "$ARTIFACTS/wine-scale-96-black.png")
  check "96 DPI: flakes keep their 24-pixel size ($h96 of shapes taller than 24)" within "$h96" 0 0.2
fi
if run_at 192 wine-scale-192-black "$black"; then
  h192=$(tall_share "$ARTIFACTS/wine-scale-192-black.png")
  check "192 DPI: flakes are drawn twice their size ($h192 of shapes taller than 24)" within "$h192" 0.3 1
fi
if run_at 192 wine-scale-192-fixed-1 '[HOPFALL2]\r\nPTNNUM=2\r\nCHRNUM=40\r\nFDONUM=2\r\nSCALE=1\r\n'; then
  h=$(tall_share "$ARTIFACTS/wine-scale-192-fixed-1.png")
  check "192 DPI with SCALE=1: the scale the file fixes ($h of shapes taller than 24)" within "$h" 0 0.2
fi

# Over the desktop at 192 DPI: the picture is the screen's own, sharp, under bigger flakes.
display -window root "$wallpaper" >/dev/null 2>&1 &
track $!
sleep 1
screenshot wine-scale-desktop
if run_at 192 wine-scale-192-desktop '[HOPFALL2]\r\nCHRNUM=20\r\nFDONUM=2\r\n'; then
  covered=$(share_differing "$ARTIFACTS/wine-scale-desktop.png" "$ARTIFACTS/wine-scale-192-desktop.png")
  check "192 DPI over the desktop: the picture shows as it is under the flakes ($covered of pixels differ)" \
    within "$covered" 0.005 0.35
fi
rm -f "$E2E_TMP/Hopfall.ini"
stop_xvfb
summary
