#!/usr/bin/env bash
# The configuration dialog of Hopfall.scr under Wine on a virtual display, driven by xdotool as a
# person would: what it shows when it opens, what OK, Escape and the radio buttons write to
# Hopfall.ini (the working folder's where it has one, else the user's own; in UTF-16 too), the
# exit codes, a settings file that cannot be written, and the dialog and the saver meeting in one
# file from different folders.
source "$(dirname "$0")/lib.sh"

CAPTION='^Hopfall Version 1.03$'
INI="$E2E_TMP/Hopfall.ini"
CRLF=$'\r\n'
DEFAULTS="[HOPFALL2]${CRLF}CHRNUM=100${CRLF}PTNNUM=1${CRLF}DIRNUM=2${CRLF}SINNUM=1${CRLF}FDONUM=1${CRLF}"

# open_dialog NAME ARGS...: starts the saver with ARGS and waits for its dialog; id in DIALOG,
# position and size in DIALOG_X, DIALOG_Y, DIALOG_W, DIALOG_H.
DIALOG=""
open_dialog() {
  local name=$1
  shift
  run_scr "$@"
  if ! DIALOG=$(wait_for_window "$CAPTION" 30); then
    fail "$name: the dialog opens" "no window named Hopfall Version 1.03"
    stop_pid "$SCR_PID"
    return 1
  fi
  eval "$(xdotool getwindowgeometry --shell "$DIALOG")"
  # With no window manager the X window is the dialog's client area, 223 x 141 dialog units.
  DIALOG_X=$X DIALOG_Y=$Y DIALOG_W=$WIDTH DIALOG_H=$HEIGHT
  return 0
}

# click_control UX UY UW UH: clicks a control given by its rectangle in dialog units, scaled by
# the window's measured size: near the left of its middle line (where a radio button has its
# circle), or at the middle of a narrow control.
click_control() {
  local ux=$1 uy=$2 uw=$3 uh=$4 cx cy
  if ((uw > 20)); then cx=$((ux + 5)); else cx=$((ux + uw / 2)); fi
  cx=$((DIALOG_X + (cx * DIALOG_W + 111) / 223))
  cy=$((DIALOG_Y + ((2 * uy + uh) * DIALOG_H + 141) / 282))
  xdotool mousemove "$cx" "$cy" click 1
  sleep 0.3
}

keys() {
  xdotool windowfocus --sync "$DIALOG" 2>/dev/null
  xdotool key "$@"
}

# expect_exit NAME CODE: the saver ends within a few seconds with CODE.
expect_exit() {
  local name=$1 code=$2
  if wait_exit "$SCR_PID" 15; then
    check "$name: exit code $code (got $EXIT_CODE)" test "$EXIT_CODE" -eq "$code"
  else
    fail "$name: the dialog closes" "still running"
    stop_pid "$SCR_PID"
  fi
}

# The X window a dialog is transient for (its owner's), in decimal; empty when none.
owner_of() {
  xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p' |
    while read -r hex; do printf '%d\n' "$hex"; done
}

# Byte for byte, the final line end included: the working folder's file, or file_at PATH's.
file_at() { [[ -f "$1" && "$(cat "$1"; echo .)" == "$2." ]]; }
file_is() { file_at "$INI" "$1"; }

start_xvfb 24 800x600 || { fail "xvfb" "no display"; summary; exit 1; }
setup_wine
# The message box draws in the system's message font, which has no Japanese; Windows links a
# Japanese font to it, so do the same here.
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
  /v Tahoma /t REG_MULTI_SZ /d 'ipag.ttf,IPAGothic' /f >/dev/null 2>&1

# Where the settings go when the working folder has no Hopfall.ini: the user's own file.
USER_INI="$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming 2>/dev/null | grep -v /Public/ |
  head -n 1)/Hopfall/Hopfall.ini"

# No switch, no settings file: the defaults; OK has the focus, so Enter saves all five keys, to
# the user's own file.
rm -rf "$INI" "$USER_INI"
if open_dialog "no switch"; then
  pass "no switch opens the dialog"
  check "with no switch it has no owner" test -z "$(owner_of "$DIALOG")"
  log "dialog at $DIALOG_X,$DIALOG_Y, ${DIALOG_W}x$DIALOG_H"
  sleep 0.5
  screenshot wine-dialog-defaults
  check "opening writes nothing" test ! -e "$INI" -a ! -e "$USER_INI"
  keys Return
  expect_exit "Enter" 1
  check "Enter writes the five keys in order to the user's file" file_at "$USER_INI" "$DEFAULTS"
  check "and nothing in the working folder" test ! -e "$INI"
fi

# /c: clicks on "ブラック" and "→", then on OK.
rm -rf "$INI" "$USER_INI"
if open_dialog "/c" /c; then
  pass "/c opens the dialog"
  click_control 16 73 53 8   # ブラック
  click_control 160 83 23 10 # →
  screenshot wine-dialog-black-right
  click_control 126 120 43 12 # ＯＫ
  expect_exit "/c, clicks, OK" 1
  check "the clicks write PTNNUM=2 and DIRNUM=3" \
    file_at "$USER_INI" "[HOPFALL2]${CRLF}CHRNUM=100${CRLF}PTNNUM=2${CRLF}DIRNUM=3${CRLF}SINNUM=1${CRLF}FDONUM=1${CRLF}"
fi

# An owner window for /c:HWND and /c HWND.
wine "$PARENT_EXE" 420 300 300 200 60000 >"$E2E_TMP/owner.out" 2>/dev/null &
owner=$!
track "$owner"
owner_window=$(wait_for_window '^Hopfall Test Parent$' 30)
handle=$(head -n 1 "$E2E_TMP/owner.out" | tr -d '\r')

# /c:HWND: changes, then Escape: the file stays as it was.
before="[HOPFALL2]${CRLF}CHRNUM=30${CRLF}"
printf '%s' "$before" >"$INI"
if open_dialog "/c:$handle" "/c:$handle"; then
  pass "/c:HWND opens the dialog"
  check "/c:HWND: the dialog is owned by that window" test "$(owner_of "$DIALOG")" = "$owner_window"
  click_control 16 117 38 10 # しない
  keys Escape
  expect_exit "Escape" 0
  check "Escape leaves the file as it was" file_is "$before"
fi

# /c HWND with a file holding other sections: one page up the trackbar (keyboard), then Enter.
printf '[Other]\r\nX=1\r\n[HOPFALL2]\r\nNOTE=mine\r\nCHRNUM=30\r\n[Tail]\r\nY=2\r\n' >"$INI"
if open_dialog "/c $handle" /c "$handle"; then
  pass "/c HWND opens the dialog"
  check "/c HWND: the dialog is owned by that window" test "$(owner_of "$DIALOG")" = "$owner_window"
  screenshot wine-dialog-count-30
  keys Tab Tab Next Return
  expect_exit "/c HWND, Page Down, Enter" 1
  cp "$INI" "$ARTIFACTS/wine-dialog-other-sections.ini"
  check "OK keeps the other sections and keys" \
    file_is "[Other]${CRLF}X=1${CRLF}[HOPFALL2]${CRLF}NOTE=mine${CRLF}CHRNUM=130${CRLF}PTNNUM=1${CRLF}DIRNUM=2${CRLF}SINNUM=1${CRLF}FDONUM=1${CRLF}[Tail]${CRLF}Y=2${CRLF}"
fi
stop_pid "$owner"

# A settings file in UTF-16 with its byte order mark: read (the count stays 30) and written back
# in UTF-16, as Windows keeps such a file.
utf16() { { printf '\xff\xfe'; printf '%s' "$1" | iconv -f ASCII -t UTF-16LE; }; }
utf16 "[HOPFALL2]${CRLF}CHRNUM=30${CRLF}" >"$INI"
if open_dialog "UTF-16"; then
  keys Return
  expect_exit "UTF-16, Enter" 1
  utf16 "[HOPFALL2]${CRLF}CHRNUM=30${CRLF}PTNNUM=1${CRLF}DIRNUM=2${CRLF}SINNUM=1${CRLF}FDONUM=1${CRLF}" \
    >"$E2E_TMP/utf16.ini"
  check "a UTF-16 file is read and written back in UTF-16" cmp -s "$INI" "$E2E_TMP/utf16.ini"
fi
rm -rf "$INI"

# A settings file that cannot be written (a folder of that name; the tests run as root): OK shows
# a message box and the dialog stays open; once the folder is gone, OK saves and closes.
rm -rf "$INI"
mkdir "$INI"
if open_dialog "unwritable"; then
  keys Return
  if box=$(wait_for_window '^Hopfall$' 15); then
    pass "a failed save shows a message box"
    sleep 0.5
    screenshot wine-dialog-save-failed
    check "the dialog stays open behind it" alive "$SCR_PID"
    xdotool windowfocus --sync "$box" 2>/dev/null
    xdotool key Return
    sleep 1
    check "the dialog is still open after the message box" alive "$SCR_PID"
    check "its window is still shown" test -n "$(xdotool search --onlyvisible --name "$CAPTION")"
    rmdir "$INI"
    rm -f "$USER_INI"
    keys Return
    expect_exit "OK again once the file can be written" 1
    check "the retry writes the five keys, to the user's file now" file_at "$USER_INI" "$DEFAULTS"
  else
    fail "a failed save shows a message box" "no window named Hopfall"
    stop_pid "$SCR_PID"
  fi
fi

# Configure from the folder the .scr lies in (right-click, Configure: a folder of the user's own,
# which takes files), then the saver as Windows starts it, from the system folder, which the user
# may not write and which holds no Hopfall.ini: both use %APPDATA%\Hopfall\Hopfall.ini, so the
# saver falls over black as saved. Root writes anywhere, so the Wine processes run without the
# capabilities that override file permissions.
READONLY="$E2E_TMP/readonly"
MINE="$E2E_TMP/mine"
mkdir -p "$READONLY" "$MINE"
chmod 555 "$READONLY"
rm -rf "$INI" "$USER_INI"
SCR_RUNNER=(setpriv --bounding-set -dac_override,-dac_read_search,-fowner)
wineserver -k
wineserver -w
"${SCR_RUNNER[@]}" wineserver -p
SCR_FOLDER=$MINE
users="$WINEPREFIX/drive_c/users"
if open_dialog "Configure from the user's folder" /c; then
  click_control 16 73 53 8    # ブラック
  click_control 126 120 43 12 # ＯＫ
  expect_exit "Configure from the user's folder: ブラック, OK" 1
  saved=$(find "$users" -path '*/Hopfall/Hopfall.ini' 2>/dev/null | head -n 1)
  check "the save went to the user's application data (${saved#"$users"/})" \
    test -n "$saved" -a "${saved##*/AppData/Roaming/}" = "Hopfall/Hopfall.ini"
  check "it holds PTNNUM=2" grep -q 'PTNNUM=2' "${saved:-/nonexistent}"
  check "nothing was written in the folder it ran in" test -z "$(ls -A "$MINE")"
  SCR_FOLDER=$READONLY
  show_desktop 800x600 wine-dialog-readonly-desktop
  prime_pointer 700 500
  run_scr /s
  if wait_for_window '^Screen Saver$' 30 >/dev/null; then
    sleep 2
    screenshot wine-dialog-readonly-saver
    mean=$(image_mean "$ARTIFACTS/wine-dialog-readonly-saver.png")
    desktop_mean=$(image_mean "$ARTIFACTS/wine-dialog-readonly-desktop.png")
    # Flakes over black: far darker than the picture, not black.
    check "the saver from the system folder falls over black as saved (mean $mean, desktop $desktop_mean)" \
      awk -v m="$mean" -v d="$desktop_mean" 'BEGIN { exit !(m > 0 && m < d / 4) }'
    xdotool mousemove 100 100
    expect_exit "the saver closes on a move" 0
  else
    fail "the saver starts from the system folder" "no window named Screen Saver"
    stop_pid "$SCR_PID"
  fi
  check "nothing was written in the system folder" test -z "$(ls -A "$READONLY")"
  # The user's file cannot be written: the warning, and the dialog stays.
  rm -rf "$(dirname "${saved:-/nonexistent/x}")"
  echo "a file where the folder would be" >"$(dirname "$(dirname "${saved:-/nonexistent/x/y}")")/Hopfall"
  if open_dialog "the user's file unwritable" /c; then
    keys Return
    if box=$(wait_for_window '^Hopfall$' 15); then
      pass "with the user's file unwritable, OK shows the warning"
      screenshot wine-dialog-readonly-neither
      xdotool windowfocus --sync "$box" 2>/dev/null
      xdotool key Return
      sleep 0.5
      check "the dialog stays open" alive "$SCR_PID"
      keys Escape
      expect_exit "Escape after the warning" 0
    else
      fail "with the user's file unwritable, OK shows the warning" "no message box"
      stop_pid "$SCR_PID"
    fi
  fi
fi
SCR_FOLDER=""
SCR_RUNNER=()
chmod 755 "$READONLY"

stop_xvfb
summary
