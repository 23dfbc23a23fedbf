#!/usr/bin/env bash
# Hopfall.scr animating under Wine: flakes over the desktop picture at 32 and 16 bits per pixel,
# over black with PTNNUM=2, and a prompt, clean exit while the worker runs.
source "$(dirname "$0")/lib.sh"

wallpaper="$E2E_TMP/wallpaper.png"
convert -size 800x600 gradient:'#1d4e89-#7fb8d9' \
  -fill '#e8e4d8' -draw 'rectangle 120,100 520,420' \
  -fill '#2b5797' -draw 'rectangle 120,100 520,130' \
  -fill '#c0392b' -draw 'circle 680,480 720,520' "$wallpaper"

# Share of pixels (0..1) that differ between two pictures by more than a little.
share_differing() {
  compare -metric AE -fuzz 6% "$1" "$2" null: 2>&1 | awk '{ printf "%.4f", $1 / (800 * 600) }'
}

# within V LOW HIGH: LOW <= V <= HIGH for decimal numbers.
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }

for depth in 24 16; do
  echo "== Xvfb depth $depth"
  start_xvfb "$depth" 800x600 || { fail "xvfb-$depth" "no display"; continue; }
  setup_wine
  display -window root "$wallpaper" >/dev/null 2>&1 &
  track $!
  sleep 1
  screenshot "wine-desktop-depth$depth"
  prime_pointer 790 590

  rm -f "$E2E_TMP/Hopfall.ini"
  run_scr /s
  if wait_for_window '^Screen Saver$' 30 >/dev/null; then
    sleep 3
    screenshot "wine-flakes-depth$depth-a"
    sleep 0.7
    screenshot "wine-flakes-depth$depth-b"
    a="$ARTIFACTS/wine-flakes-depth$depth-a.png"
    b="$ARTIFACTS/wine-flakes-depth$depth-b.png"
    covered=$(share_differing "$ARTIFACTS/wine-desktop-depth$depth.png" "$a")
    check "depth $depth: the desktop picture shows under the flakes ($covered of pixels differ)" \
      within "$covered" 0.002 0.35
    moved=$(share_differing "$a" "$b")
    check "depth $depth: flakes move between two screenshots ($moved of pixels differ)" \
      within "$moved" 0.001 0.5
    xdotool mousemove 700 500
    if wait_exit "$SCR_PID" 10; then
      check "depth $depth: closing while the worker runs exits with 0 (got $EXIT_CODE)" \
        test "$EXIT_CODE" -eq 0
    else
      fail "depth $depth: closing while the worker runs" "still running"
      stop_pid "$SCR_PID"
    fi
  else
    fail "depth $depth: /s opens its window" "no window"
    stop_pid "$SCR_PID"
  fi

  if [[ $depth == 24 ]]; then
    prime_pointer 790 590
    printf '[HOPFALL2]\r\nPTNNUM=2\r\nCHRNUM=200\r\n' >"$E2E_TMP/Hopfall.ini"
    run_scr /s
    if wait_for_window '^Screen Saver$' 30 >/dev/null; then
      sleep 3
      screenshot "wine-black-depth$depth"
      mean=$(image_mean "$ARTIFACTS/wine-black-depth$depth.png")
      check "PTNNUM=2: black with flakes (mean $mean)" within "$mean" 0.0005 0.15
      xdotool mousemove 700 500
      wait_exit "$SCR_PID" 10 || stop_pid "$SCR_PID"
    else
      fail "PTNNUM=2 opens its window" "no window"
      stop_pid "$SCR_PID"
    fi
    # Preview. Wine shows a child window of another process only when its parent is the desktop
    # window, so the preview is made a child of that: it covers the screen, draws the desktop
    # picture and at most 20 flakes whatever CHRNUM says. Twenty flakes can change at most
    # 20 x 300 pixels (the largest silhouette), 1.3 % of the screen; two hundred would show more.
    printf '[HOPFALL2]\r\nCHRNUM=200\r\n' >"$E2E_TMP/Hopfall.ini"
    desktop=$(wine "$PARENT_EXE" desktop 2>/dev/null | tr -d '\r')
    run_scr /p "$desktop"
    sleep 6
    screenshot "wine-preview-desktop-a"
    sleep 1
    screenshot "wine-preview-desktop-b"
    check "/p runs in a window of the desktop" alive "$SCR_PID"
    shown=$(share_differing "$ARTIFACTS/wine-desktop-depth$depth.png" "$ARTIFACTS/wine-preview-desktop-b.png")
    check "the preview shows the picture and at most 20 flakes with CHRNUM=200 ($shown of pixels differ)" \
      within "$shown" 0.0002 0.013
    moved=$(share_differing "$ARTIFACTS/wine-preview-desktop-a.png" "$ARTIFACTS/wine-preview-desktop-b.png")
    check "the preview's flakes move ($moved of pixels differ)" within "$moved" 0.0001 0.04
    stop_pid "$SCR_PID"
    rm -f "$E2E_TMP/Hopfall.ini"
  fi
  stop_xvfb
done

summary
