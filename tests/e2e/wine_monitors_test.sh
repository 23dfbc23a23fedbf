#!/usr/bin/env bash
# Hopfall.scr /s under Wine with two monitors, in three layouts: the primary on the left, on the
# right, and lower than a taller neighbour. MONNUM=1 (the default): the picture and the flakes on
# the primary, wherever it lies; the other monitor and the corners no monitor shows stay black.
# MONNUM=2: every monitor shows its part of the picture with flakes of its own.
# Wine sees two monitors when one wide Xvfb screen is split with `xrandr --setmonitor` and its
# X11 driver is told not to use RandR outputs.
source "$(dirname "$0")/lib.sh"

# name screen primary other (WxH+X+Y, Xvfb coordinates)
layouts=(
  "primary-left 1280x480 640x480+0+0 640x480+640+0"
  "primary-right 1280x480 640x480+640+0 640x480+0+0"
  "primary-lower 1280x600 640x400+640+200 640x600+0+0"
)

for layout in "${layouts[@]}"; do
  read -r name screen primary other <<<"$layout"
  echo "== $name: screen $screen, primary $primary, other $other"
  start_xvfb 24 "$screen" || { fail "$name" "no display"; continue; }
  split_screen "$primary" "$other"
  read -r sw sh <<<"$(echo "$screen" | sed 's/x/ /')"
  show_desktop "$screen" "wine-monitors-$name-desktop"
  setup_wine
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v UseXRandR /d N /f >/dev/null 2>&1
  wineserver -k
  wineserver -w
  wineserver -p
  prime_pointer $((sw - 10)) $((sh - 10))

  # The corner of the screen that neither monitor covers (the layout with different heights).
  corner=""
  [[ $name == primary-lower ]] && corner=640x200+640+0

  for monnum in 1 2; do
    shot="wine-monitors-$name-monnum$monnum"
    printf '[HOPFALL2]\r\nMONNUM=%s\r\n' "$monnum" >"$E2E_TMP/Hopfall.ini"
    run_scr /s
    if ! wid=$(wait_for_window '^Screen Saver$' 30); then
      fail "$shot: /s opens its window" "no window named Screen Saver"
      stop_pid "$SCR_PID"
      continue
    fi
    geometry=$(xdotool getwindowgeometry "$wid" | tr -d ' ' | grep Geometry)
    check "$shot: the window covers both monitors ($geometry)" test "$geometry" = "Geometry:$screen"
    sleep 2
    screenshot "$shot"
    sleep 0.5
    screenshot "$shot-later"
    lit primary "$shot" "$ARTIFACTS/wine-monitors-$name-desktop.png" "$primary"
    if [[ $monnum == 2 ]]; then
      lit other "$shot" "$ARTIFACTS/wine-monitors-$name-desktop.png" "$other"
    else
      dark other "$shot" "$other"
    fi
    [[ -n $corner ]] && dark corner "$shot" "$corner"
    xdotool mousemove $((sw / 2)) $((sh / 2))
    if wait_exit "$SCR_PID" 15; then
      check "$shot: moving the pointer closes it (exit $EXIT_CODE)" test "$EXIT_CODE" -eq 0
    else
      fail "$shot: moving the pointer closes it" "still running"
      stop_pid "$SCR_PID"
    fi
    xdotool mousemove $((sw - 10)) $((sh - 10))
    sleep 0.5
  done
  # The settings file is the test's own: the dialog never writes MONNUM, nothing else did either.
  check "$name: Hopfall.ini still holds MONNUM=2" grep -q 'MONNUM=2' "$E2E_TMP/Hopfall.ini"
  stop_xvfb
  remove_wine_server_dir
  rm -rf "$WINEPREFIX"
done

summary
