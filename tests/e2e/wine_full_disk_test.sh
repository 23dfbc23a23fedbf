#!/usr/bin/env bash
# OK in the dialog of Hopfall.scr under Wine when the new settings file cannot be written whole:
# on a full disk (a small tmpfs mounted in a private mount namespace, so nothing outside the test
# sees it), and under a file size limit; Hopfall.ini a plain file, a hard link or a link to a file
# beside it. Each time the warning shows, the dialog stays open, and Hopfall.ini is byte for byte
# what it was, the same shape (a link, two names), with nothing left beside it; with room enough
# the same disk takes the save, with room for what the file grows to but not for a second copy of
# it too, as the save writes the file in place. The file: 24 KB of another section in LF lines
# (written back in CR LF it grows by 6 KB, still within the 32 KiB limit), then the saver's.
source "$(dirname "$0")/lib.sh"

DISK="$E2E_TMP/disk"
ORIGINAL="$E2E_TMP/original.ini"
OUT="$E2E_TMP/out"
mkdir -p "$DISK" "$OUT"
{
  printf '[Other]\n'
  for _ in $(seq 1 6000); do printf 'K=1\n'; done
  printf '[HOPFALL2]\nCHRNUM=30\nNOTE=last line\n'
} >"$ORIGINAL"

# In the namespace: a 256 KiB tmpfs at $DISK holding Hopfall.ini as LAYOUT has it (plain; hard-link:
# a second name other.ini; link: a link to real.ini) and a filler that leaves FREE bytes, then the
# command, then what is left there copied out to $OUT (the mount goes with the namespace).
# LIMIT_KB, when not 0, is the file size limit of the command.
# shellcheck disable=SC2016
IN_SMALL_DISK='
disk=$1 original=$2 out=$3 free=$4 limit_kb=$5 layout=$6
shift 6
mount -t tmpfs -o size=256k tmpfs "$disk" || exit 90
cd "$disk" || exit 91
case $layout in
  plain) cp "$original" Hopfall.ini ;;
  hard-link) cp "$original" Hopfall.ini && ln Hopfall.ini other.ini ;;
  link) cp "$original" real.ini && ln -s real.ini Hopfall.ini ;;
esac
avail=$(df -B1 --output=avail . | tail -n 1)
head -c $((avail > free ? avail - free : 0)) /dev/zero >filler 2>/dev/null
df -B1 --output=avail . | tail -n 1 >"$out/free"
# Over the limit a write fails (SIGXFSZ ignored, as Windows has no such signal; by default it
# would end the process).
if ((limit_kb > 0)); then
  ulimit -f "$limit_kb"
  trap "" XFSZ
fi
"$@"
status=$?
cp Hopfall.ini "$out/after.ini"
ls -A >"$out/listing"
stat -c "%F %h" Hopfall.ini >"$out/shape"
exit $status
'

# What is beside Hopfall.ini, and its shape, for each layout.
declare -A LISTING=([plain]="Hopfall.ini filler " [hard-link]="Hopfall.ini filler other.ini "
  [link]="Hopfall.ini filler real.ini ")
declare -A SHAPE=([plain]="regular file 1" [hard-link]="regular file 2" [link]="symbolic link 1")

# shape_checks NAME LAYOUT
shape_checks() {
  local name=$1 layout=$2
  check "$name: nothing is left beside it ($(tr '\n' ' ' <"$OUT/listing" 2>/dev/null))" \
    test "$(tr '\n' ' ' <"$OUT/listing" 2>/dev/null)" = "${LISTING[$layout]}"
  check "$name: Hopfall.ini is still a $(cat "$OUT/shape" 2>/dev/null)" \
    test "$(cat "$OUT/shape" 2>/dev/null)" = "${SHAPE[$layout]}"
}

# saved_case NAME FREE [LAYOUT]: /c in the small disk with room for what the file grows to, Enter
# (OK): saved, the dialog closes with 1, and the file is the old one in CR LF lines with the keys.
saved_case() {
  local name=$1 free=$2 layout=${3:-plain}
  rm -f "$OUT"/*
  wineserver -k
  wineserver -w
  SCR_RUNNER=(unshare -m --propagation private bash -c "$IN_SMALL_DISK" in-small-disk "$DISK"
    "$ORIGINAL" "$OUT" "$free" 0 "$layout")
  run_scr /c
  SCR_RUNNER=()
  local dialog
  if ! dialog=$(wait_for_window '^Hopfall Version 1.03$' 30); then
    fail "$name: the dialog opens" "no dialog"
    stop_pid "$SCR_PID"
    return
  fi
  log "$name: $(cat "$OUT/free" 2>/dev/null) bytes free on the disk"
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool key Return
  if wait_exit "$SCR_PID" 15; then
    check "$name: OK saves and closes with 1 (got $EXIT_CODE)" test "$EXIT_CODE" -eq 1
  else
    fail "$name: OK saves and closes" "still running: a warning?"
    stop_pid "$SCR_PID"
  fi
  { sed 's/$/\r/' "$ORIGINAL"; printf 'PTNNUM=1\r\nDIRNUM=2\r\nSINNUM=1\r\nFDONUM=1\r\n'; } >"$E2E_TMP/saved.ini"
  check "$name: Hopfall.ini holds the old lines and the new keys" cmp -s "$OUT/after.ini" "$E2E_TMP/saved.ini"
  shape_checks "$name" "$layout"
  wineserver -k
  wineserver -w
}

# save_case NAME FREE LIMIT_KB [LAYOUT]: /c in the small disk, Enter (OK); the warning, Enter,
# Escape.
save_case() {
  local name=$1 free=$2 limit=$3 layout=${4:-plain}
  rm -f "$OUT"/*
  # The Wine server opens the files: it has to start inside the namespace to see the mount.
  wineserver -k
  wineserver -w
  SCR_RUNNER=(unshare -m --propagation private bash -c "$IN_SMALL_DISK" in-small-disk "$DISK"
    "$ORIGINAL" "$OUT" "$free" "$limit" "$layout")
  run_scr /c
  SCR_RUNNER=()
  local dialog box
  if ! dialog=$(wait_for_window '^Hopfall Version 1.03$' 30); then
    fail "$name: the dialog opens" "no dialog"
    stop_pid "$SCR_PID"
    return
  fi
  log "$name: $(cat "$OUT/free" 2>/dev/null) bytes free on the disk, file size limit ${limit} KiB (0: none)"
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool key Return
  if box=$(wait_for_window '^Hopfall$' 15); then
    pass "$name: OK shows the warning"
    sleep 0.5
    screenshot "wine-full-disk-$name"
    xdotool windowfocus --sync "$box" 2>/dev/null
    xdotool key Return
    sleep 0.5
    check "$name: the dialog stays open after the warning" alive "$SCR_PID"
    xdotool windowfocus --sync "$dialog" 2>/dev/null
    xdotool key Escape
  else
    fail "$name: OK shows the warning" "no message box"
  fi
  if wait_exit "$SCR_PID" 15; then
    check "$name: Escape closes it with 0 (got $EXIT_CODE)" test "$EXIT_CODE" -eq 0
  else
    fail "$name: the dialog closes" "still running"
    stop_pid "$SCR_PID"
  fi
  log "$name: Hopfall.ini is $(stat -c %s "$OUT/after.ini" 2>/dev/null) bytes, was $(stat -c %s "$ORIGINAL")"
  check "$name: Hopfall.ini is byte for byte as it was" cmp -s "$OUT/after.ini" "$ORIGINAL"
  shape_checks "$name" "$layout"
  wineserver -k
  wineserver -w
}

# In unshare's own words why not: no CAP_SYS_ADMIN, or a chroot whose root is not a mount point
# (then / cannot be made private; README says how to run the suites in a chroot).
if ! probe=$(unshare -m --propagation private true 2>&1); then
  fail "wine-full-disk" "no private mount namespace here: ${probe:-unshare -m failed}"
  summary
  exit 1
fi
start_xvfb 24 640x480 || { fail "xvfb" "no display"; summary; exit 1; }
setup_wine
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
  /v Tahoma /t REG_MULTI_SZ /d 'ipag.ttf,IPAGothic' /f >/dev/null 2>&1

size=$(stat -c %s "$ORIGINAL")
# Room for a copy and what it grows to: saved, as anywhere else.
saved_case room $((2 * size + 4096))
# Room for what it grows to, not for a second copy beside it: saved in place.
saved_case copy-only $((size + 4096))
# Not room for what it grows to: the file written in place is put back.
save_case full 4096 0
save_case full-hard-link 4096 0 hard-link
save_case full-link 4096 0 link
# Room enough, but a file size limit between the file's size and what it grows to.
save_case size-limit 1000000 $(((size + 2048) / 1024))

stop_xvfb
summary
