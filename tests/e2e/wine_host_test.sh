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
    if [[ $depth == 8 ]]; then
      check "depth 8: the saver stays black (mean $mean)" test "$mean" = 0
    else
      check "depth $depth: flakes fall over the (black) desktop (mean $mean)" \
        awk -v m="$mean" 'BEGIN { exit !(m > 0) }'
    fi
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

  if [[ $depth == 24 ]]; then
    # A second full-screen start finds the first, brings it forward and exits with 0.
    run_scr /s
    first=$SCR_PID
    if wait_for_window '^Screen Saver$' 30 >/dev/null; then
      run_scr /S
      if wait_exit "$SCR_PID" 30; then
        check "a second /S exits with 0 (got $EXIT_CODE)" test "$EXIT_CODE" -eq 0
      else
        fail "a second /S exits with 0" "still running"
        stop_pid "$SCR_PID"
      fi
      check "the first saver is still running" alive "$first"
      # A key closes it too.
      wid=$(wait_for_window '^Screen Saver$' 5)
      xdotool windowfocus --sync "$wid" 2>/dev/null
      xdotool key space
      if wait_exit "$first" 15; then
        check "a key closes the saver with exit code 0 (got $EXIT_CODE)" test "$EXIT_CODE" -eq 0
      else
        fail "a key closes the saver" "still running"
        stop_pid "$first"
      fi
    else
      fail "a second /S exits with 0" "first saver has no window"
      stop_pid "$first"
    fi

    # Preview: a child of the given window, sized to its client area, ended with its parent.
    wine "$PARENT_EXE" 100 80 320 240 10000 >"$E2E_TMP/parent.out" 2>/dev/null &
    parent=$!
    track "$parent"
    wait_for_window '^Hopfall Test Parent$' 30 >/dev/null
    handle=$(parent_handle "$E2E_TMP/parent.out")
    run_scr /p "$handle"
    # Wine 8 draws a child window into its parent's process, so a preview child of another
    # process shows nothing there; what it does to its own process is checked here.
    sleep 2
    check "/p $handle keeps running while its parent lives" alive "$SCR_PID"
    if wait_exit "$SCR_PID" 20; then
      check "the preview ends with its parent, exit code 0 (got $EXIT_CODE)" test "$EXIT_CODE" -eq 0
    else
      fail "the preview ends with its parent" "still running"
      stop_pid "$SCR_PID"
    fi
    wait "$parent" 2>/dev/null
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
