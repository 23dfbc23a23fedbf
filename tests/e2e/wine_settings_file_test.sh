#!/usr/bin/env bash
# Hopfall.scr under Wine with something other than a settings file at Hopfall.ini in its working
# folder (a FIFO, one a writer holds open, a device, a folder, a sparse 2 GB file past the size
# limit), made at the folder's Unix path: /s runs with the defaults and closes as usual, never
# waiting on it nor reading it, and what is there stays as it was. Wine shows a FIFO or a device
# to Windows programs as nothing at all, so the dialog's OK saves to the user's own file, as from
# any folder without a Hopfall.ini (never into the FIFO or the device); a folder or a file past the
# limit is something there, so OK reports that the settings could not be written.
#
# Then the file as the user keeps it (a link into another folder, a hard link, mode 0600, a
# writable file in a folder the saver may not write, one the save would take past the limit): each
# layout is made twice, the system's own WritePrivateProfileStringA writes one (profile_tool.exe)
# and the dialog's OK the other, and the two must come out the same: the same bytes in the same
# files, links, link counts, modes, the same files kept, nothing beside them. Past the limit the
# dialog says so in its own box, apart from a file that cannot be written.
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
# The boxes' Japanese line in the screenshots.
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
  /v Tahoma /t REG_MULTI_SZ /d 'ipag.ttf,IPAGothic' /f >/dev/null 2>&1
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

PROFILE_TOOL="$E2E_ROOT/build/windows/e2e/profile_tool.exe"
LAYOUTS="$E2E_TMP/layouts"

# The settings near the size limit: written back in CR LF with the dialog's keys, past it.
near_limit() {
  printf '[HOPFALL2]\nCHRNUM=30\n'
  head -c 32300 /dev/zero | tr '\0' 'n' | fold -w 100
  printf '\n'
}

# make_layout KIND DIR: DIR/work (the working folder, holding Hopfall.ini) and what it leads to.
make_layout() {
  local kind=$1 dir=$2
  mkdir -p "$dir/work"
  case $kind in
    link)
      mkdir "$dir/dots"
      printf '[Other]\nA=1\n[HOPFALL2]\nCHRNUM=30\n' >"$dir/dots/hopfall.ini"
      ln -s ../dots/hopfall.ini "$dir/work/Hopfall.ini"
      ;;
    hard-link)
      printf '[HOPFALL2]\nCHRNUM=30\nNOTE=two names\n' >"$dir/work/Hopfall.ini"
      ln "$dir/work/Hopfall.ini" "$dir/work/other.ini"
      ;;
    mode-600)
      printf '[HOPFALL2]\nCHRNUM=30\n' >"$dir/work/Hopfall.ini"
      chmod 600 "$dir/work/Hopfall.ini"
      ;;
    read-only-folder)
      printf '[HOPFALL2]\nCHRNUM=30\n[Last]\nB=2\n' >"$dir/work/Hopfall.ini"
      chmod 666 "$dir/work/Hopfall.ini"
      chmod 555 "$dir/work"
      ;;
    over-limit)
      near_limit >"$dir/work/Hopfall.ini"
      ;;
  esac
  # The inodes as laid out, to tell a file kept from one replaced.
  (cd "$dir" && find . -mindepth 1 -printf '%P %i\n' | sort) >"$dir.inodes"
}

# describe DIR: each name under DIR with its type, link target, link count, mode, whether it is
# the file laid out there (kept) and the checksum of its bytes; a name's folder listing comes with
# its own line.
describe() {
  local dir=$1 name
  (cd "$dir" && find . -mindepth 1 -printf '%P\n' | sort) | while read -r name; do
    local path="$dir/$name" inode kept=replaced
    inode=$(stat -c %i "$path")
    grep -qxF "$name $inode" "$dir.inodes" && kept=kept
    if [[ -L $path ]]; then
      echo "$name link $(readlink "$path")"
    elif [[ -d $path ]]; then
      echo "$name folder $(stat -c %a "$path") $(ls -A "$path" | tr '\n' ' ')"
    else
      echo "$name file $(stat -c '%h %a' "$path") $kept $(md5sum <"$path" | cut -c1-12)"
    fi
  done
}

# saver_save KIND: OK in the dialog run in the layout's working folder; "saved", or "box" with the
# box's picture in $ARTIFACTS/wine-settings-layout-KIND.png.
saver_save() {
  local kind=$1 dialog box
  SCR_FOLDER="$LAYOUTS/saver-$kind/work"
  run_scr /c
  SCR_FOLDER=""
  if ! dialog=$(wait_for_window '^Hopfall Version 1.03$' 30); then
    echo "no dialog"
    stop_pid "$SCR_PID"
    return
  fi
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool key Return
  if box=$(wait_for_window '^Hopfall$' 10); then
    sleep 0.5
    screenshot "wine-settings-layout-$kind"
    xdotool windowfocus --sync "$box" 2>/dev/null
    xdotool key Return
    sleep 0.5
    xdotool windowfocus --sync "$dialog" 2>/dev/null
    xdotool key Escape
    wait_exit "$SCR_PID" 15 || stop_pid "$SCR_PID"
    echo box
  elif wait_exit "$SCR_PID" 15 && [[ $EXIT_CODE -eq 1 ]]; then
    echo saved
  else
    echo "neither saved nor a box (exit $EXIT_CODE)"
    stop_pid "$SCR_PID"
  fi
}

# Root writes anywhere: the Wine processes, the server that opens the files among them, run
# without the capabilities that override file permissions.
SCR_RUNNER=(setpriv --bounding-set -dac_override,-dac_read_search,-fowner)
wineserver -k
wineserver -w
"${SCR_RUNNER[@]}" wineserver -p
rm -rf "$LAYOUTS"
mkdir -p "$LAYOUTS"
for kind in link hard-link mode-600 read-only-folder over-limit; do
  make_layout "$kind" "$LAYOUTS/plain-$kind"
  make_layout "$kind" "$LAYOUTS/saver-$kind"
  # The dialog writes what it read: CHRNUM=30 and the defaults of the others.
  plain=$(cd "$LAYOUTS/plain-$kind/work" &&
    "${SCR_RUNNER[@]}" wine "$PROFILE_TOOL" write '.\Hopfall.ini' 30 1 2 1 1 2>/dev/null | tr -d '\r')
  log "$kind: the system's call returned ${plain:-nothing}"
  result=$(saver_save "$kind")
  if [[ $kind == over-limit ]]; then
    check "$kind: OK shows a box instead of saving (got: $result)" test "$result" = box
    check "$kind: the file is as it was" cmp -s "$LAYOUTS/saver-$kind/work/Hopfall.ini" <(near_limit)
    check "$kind: the system's call saves it past the limit" \
      test "$(stat -c %s "$LAYOUTS/plain-$kind/work/Hopfall.ini")" -gt 32768
  else
    check "$kind: OK saves and closes (got: $result)" test "$result" = saved
    describe "$LAYOUTS/plain-$kind" >"$LAYOUTS/plain-$kind.seen"
    describe "$LAYOUTS/saver-$kind" >"$LAYOUTS/saver-$kind.seen"
    log "$kind, as the system's call leaves it: $(tr '\n' ';' <"$LAYOUTS/plain-$kind.seen")"
    check "$kind: the same as the system's call leaves it" \
      diff "$LAYOUTS/plain-$kind.seen" "$LAYOUTS/saver-$kind.seen"
  fi
done
# The Windows program's view of a Unix link, and of a hard link.
log "a link as a Windows program sees it: $("${SCR_RUNNER[@]}" wine "$PROFILE_TOOL" look \
  "Z:${LAYOUTS//\//\\}\\saver-link\\work\\Hopfall.ini" 2>/dev/null | tr -d '\r' | tr '\n' ' ')"
log "a hard link as a Windows program sees it: $("${SCR_RUNNER[@]}" wine "$PROFILE_TOOL" look \
  "Z:${LAYOUTS//\//\\}\\saver-hard-link\\work\\Hopfall.ini" 2>/dev/null | tr -d '\r' | tr '\n' ' ')"

# A file that cannot be written (read-only, in a folder the saver may not write): the other box.
make_layout read-only-folder "$LAYOUTS/saver-unwritable"
chmod 444 "$LAYOUTS/saver-unwritable/work/Hopfall.ini"
check "a read-only file: OK shows a box" test "$(saver_save unwritable)" = box
# The two texts differ by thousands of pixels; two paths in the same box by a few hundred.
apart=$(differing "$ARTIFACTS/wine-settings-layout-over-limit.png" \
  "$ARTIFACTS/wine-settings-layout-unwritable.png" 640x480+0+0)
check "the box past the limit is not the box of a file that cannot be written ($apart pixels apart)" \
  test "${apart:-0}" -gt 2000
chmod -R u+w "$LAYOUTS"
SCR_RUNNER=()
wineserver -k
wineserver -w

stop_xvfb
summary
