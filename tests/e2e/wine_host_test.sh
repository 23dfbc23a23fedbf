#!/usr/bin/env bash
# Hopfall.scr under Wine on a virtual display at 32, 16 and 8 bits per pixel: switches, exit codes,
# full screen, and closing on pointer travel.
source "$(dirname "$0")/lib.sh"

for depth in 24 16 8; do
  echo "== Xvfb depth $depth"
  start_xvfb "$depth" 800x600 || { fail "xvfb-$depth" "no display"; continue; }
  setup_wine
  prime_pointer 100 100

  # Full screen: stays up while the pointer travels 4 pixels or less, closes past that.
  run_scr /s
  if wid=$(wait_for_window '^Screen Saver$' 30); then
    pass "depth $depth: /s opens its window"
    geometry=$(xdotool getwindowgeometry "$wid" | tr -d ' ' | grep Geometry)
    check "depth $depth: the window covers the screen ($geometry)" test "$geometry" = "Geometry:800x600"
    sleep 1
    screenshot "wine-fullscreen-depth$depth"
    mean=$(image_mean "$ARTIFACTS/wine-fullscreen-depth$depth.png")
    check "depth $depth: the window is black (mean $mean)" test "$mean" = 0
    xdotool mousemove 104 100
    sleep 1.5
    check "depth $depth: a 4-pixel move leaves it running" alive "$SCR_PID"
    xdotool mousemove 102 102
    sleep 1.5
    check "depth $depth: a diagonal move of 2 + 2 leaves it running" alive "$SCR_PID"
    xdotool mousemove 105 100
    if wait_exit "$SCR_PID" 15; then
      check "depth $depth: a 5-pixel move closes it with exit code 0 (got $EXIT_CODE)" \
        test "$EXIT_CODE" -eq 0
    else
      fail "depth $depth: a 5-pixel move closes it" "still running"
      stop_pid "$SCR_PID"
    fi
  else
    fail "depth $depth: /s opens its window" "no window named Screen Saver"
    stop_pid "$SCR_PID"
  fi

  # Switches the host refuses: exit code -1 (255 as the shell sees it).
  if [[ $depth == 24 ]]; then
    for args in "/p 999999999" "/p" "-l 999999999" "/x" "/a" "/?"; do
      # shellcheck disable=SC2086
      run_scr $args
      if wait_exit "$SCR_PID" 30; then
        check "'$args' exits with -1 (got $EXIT_CODE)" test "$EXIT_CODE" -eq 255
      else
        fail "'$args' exits with -1" "still running"
        stop_pid "$SCR_PID"
      fi
    done
  fi
  stop_xvfb
done

summary
