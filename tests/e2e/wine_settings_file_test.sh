#!/usr/bin/env bash
# Hopfall.scr under Wine with something other than a settings file at Hopfall.ini in its working
# folder (a FIFO, one a writer holds open, a device, a folder, a sparse 2 GB file past the size
# limit), made at the folder's Unix path: /s runs with the defaults and closes as usual, never
# waiting on it nor reading it, and what is there stays as it was. Wine shows a FIFO or a device
# to Windows programs as nothing at all, so the dialog's OK saves to the user's own file, as from
# any folder without a Hopfall.ini (never into the FIFO or the device); a folder or a file past the
# limit is something there, so OK reports that the settings could not be written.
source "$(dirname "$0")/lib.sh"

INI="$E2E_TMP/Hopfall.ini"
HELD=""

# make_thing KIND: puts KIND at Hopfall.ini.
make_thing() {
  rm -rf "$INI"
  case $1 in
    fifo) mkfifo "$INI" ;;
    held-fifo)
      mkfifo "$INI"
      exec {HELD}<>"$INI"
      ;;
    device) ln -s /dev/zero "$INI" ;;
    folder) mkdir "$INI" ;;
    past-limit)
      printf '[HOPFALL2]\r\nPTNNUM=2\r\n' >"$INI"
      truncate -s 2G "$INI"
      ;;
  esac
}

drop_thing() {
  if [[ -n $HELD ]]; then
    exec {HELD}>&-
    HELD=""
  fi
  rm -rf "$INI"
}

# what_is_there: the file type, inode, size and time of change at Hopfall.ini, without following
# a link.
what_is_there() { stat -c '%F %i %s %Z' "$INI" 2>/dev/null; }

start_xvfb 24 640x480 || { fail "xvfb" "no display"; summary; exit 1; }
setup_wine
prime_pointer 100 100

for kind in fifo held-fifo device folder past-limit; do
  make_thing "$kind"
  before=$(what_is_there)

  xdotool mousemove 100 100
  sleep 0.2
  run_scr /s
  if wait_for_window '^Screen Saver$' 30 >/dev/null; then
    sleep 1
    screenshot "wine-settings-$kind-s"
    check "$kind: /s runs" alive "$SCR_PID"
    xdotool mousemove 140 120
    if wait_exit "$SCR_PID" 15; then
      check "$kind: /s closes on the pointer with exit code 0 (got $EXIT_CODE)" test "$EXIT_CODE" -eq 0
    else
      fail "$kind: /s closes on the pointer" "still running"
      stop_pid "$SCR_PID"
    fi
  else
    fail "$kind: /s opens its window within 30 s" "no window: waiting on Hopfall.ini?"
    stop_pid "$SCR_PID"
  fi

  user_ini="$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming 2>/dev/null | grep -v /Public/ |
    head -n 1)/Hopfall/Hopfall.ini"
  rm -f "$user_ini"
  run_scr /c
  if dialog=$(wait_for_window '^Hopfall Version 1.03$' 30); then
    xdotool windowfocus --sync "$dialog" 2>/dev/null
    xdotool key Return
    if [[ $kind != folder && $kind != past-limit ]]; then
      if wait_exit "$SCR_PID" 15; then
        check "$kind: OK saves and closes with exit code 1 (got $EXIT_CODE)" test "$EXIT_CODE" -eq 1
        check "$kind: the settings went to the user's own file" grep -q 'CHRNUM=100' "$user_ini"
      else
        fail "$kind: OK saves and closes" "still running"
        stop_pid "$SCR_PID"
      fi
    elif box=$(wait_for_window '^Hopfall$' 15); then
      pass "$kind: OK in /c reports the settings as not written"
      screenshot "wine-settings-$kind-c"
      xdotool windowfocus --sync "$box" 2>/dev/null
      xdotool key Return
      sleep 0.5
      xdotool windowfocus --sync "$dialog" 2>/dev/null
      xdotool key Escape
    else
      fail "$kind: OK in /c reports the settings as not written" "no message box"
    fi
    if ! wait_exit "$SCR_PID" 15; then
      fail "$kind: the dialog closes" "still running"
      stop_pid "$SCR_PID"
    fi
  else
    fail "$kind: /c opens its dialog within 30 s" "no dialog"
    stop_pid "$SCR_PID"
  fi
  check "$kind: Hopfall.ini is still the same $(what_is_there | cut -d' ' -f1-2)" \
    test "$(what_is_there)" = "$before"
  drop_thing
done

stop_xvfb
summary
