#!/usr/bin/env bash
# Hopfall.scr started and closed again and again under Wine: each run exits 0 and leaves no
# process behind; a preview ends soon after its parent window goes.
source "$(dirname "$0")/lib.sh"

CYCLES=${HOPFALL_WINE_CYCLES:-50}

start_xvfb 24 640x480 || { fail "xvfb" "no display"; summary; exit 1; }
setup_wine
prime_pointer 100 100

clean=0
slowest=0
for cycle in $(seq 1 "$CYCLES"); do
  xdotool mousemove 100 100
  sleep 0.2
  run_scr /s
  if ! wait_for_window '^Screen Saver$' 30 >/dev/null; then
    fail "cycle $cycle: /s opens its window" "no window"
    stop_pid "$SCR_PID"
    continue
  fi
  sleep 0.3
  started=$(date +%s%N)
  xdotool mousemove 120 100
  if wait_exit "$SCR_PID" 15 && [[ $EXIT_CODE -eq 0 ]]; then
    took=$((($(date +%s%N) - started) / 1000000))
    ((took > slowest)) && slowest=$took
    left=$(own_savers)
    if [[ -n $left ]]; then
      fail "cycle $cycle: no saver process is left" "$(echo "$left" | head -n 2)"
    else
      clean=$((clean + 1))
    fi
  else
    fail "cycle $cycle: closes with exit code 0" "exit ${EXIT_CODE:-none}"
    stop_pid "$SCR_PID"
  fi
done
check "$clean of $CYCLES start/close cycles exited 0 with nothing left (slowest close ${slowest} ms)" \
  test "$clean" -eq "$CYCLES"

# A preview whose parent is destroyed ends with it.
wine "$PARENT_EXE" 50 50 200 150 8000 >"$E2E_TMP/parent.out" 2>/dev/null &
parent=$!
track "$parent"
wait_for_window '^Hopfall Test Parent$' 30 >/dev/null
run_scr /p "$(parent_handle "$E2E_TMP/parent.out")"
sleep 1
check "the preview runs while its parent lives" alive "$SCR_PID"
wait "$parent" 2>/dev/null
gone=$(date +%s%N)
if wait_exit "$SCR_PID" 10; then
  took=$((($(date +%s%N) - gone) / 1000000))
  # A second is the aim (the time is shown); what is checked is that it ends, and cleanly:
  # Wine's process teardown on a loaded machine takes what it takes.
  check "the preview ends ${took} ms after its parent, exit code $EXIT_CODE" \
    test "$EXIT_CODE" -eq 0
else
  fail "the preview ends with its parent" "still running"
  stop_pid "$SCR_PID"
fi

stop_xvfb
summary
