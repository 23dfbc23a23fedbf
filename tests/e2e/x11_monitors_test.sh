#!/usr/bin/env bash
# The Linux saver on an Xvfb screen split into two RandR monitors, the primary lower and to the
# right of a taller one. Full screen, -root and --window take the monitors: by default (or with
# --primary-only) the picture and the flakes lie on the primary and the rest is black; with
# --all-monitors, or MONNUM=2 in ./Hopfall.ini, every monitor shows its part of the picture with
# flakes of its own.
source "$(dirname "$0")/lib.sh"

HOPFALL="$E2E_ROOT/build/linux/hopfall"
screen=1280x600
primary=640x400+640+200
other=640x600+0+0
corner=640x200+640+0 # no monitor shows it

start_xvfb 24 "$screen" || {
  fail "xvfb" "no display"
  summary
  exit 1
}
split_screen "$primary" "$other"
show_desktop "$screen" x11-monitors-desktop
desktop="$ARTIFACTS/x11-monitors-desktop.png"
mkdir -p "$E2E_TMP/work"

# run_case SHOT EXPECT-OTHER ARGS...: starts the saver, takes two screenshots, stops it.
run_case() {
  local shot=$1 expect=$2
  shift 2
  (cd "$E2E_TMP/work" && exec "$HOPFALL" "$@") >/dev/null 2>"$E2E_TMP/stderr" &
  local pid=$!
  track "$pid"
  sleep 2.5
  screenshot "$shot"
  sleep 0.5
  screenshot "$shot-later"
  stop_pid "$pid"
  wait "$pid" 2>/dev/null
  check "$shot: no message ($(head -c 200 "$E2E_TMP/stderr"))" test ! -s "$E2E_TMP/stderr"
  lit primary "$shot" "$desktop" "$primary"
  if [[ $expect == lit ]]; then
    lit other "$shot" "$desktop" "$other"
  else
    dark other "$shot" "$other"
  fi
  dark corner "$shot" "$corner"
}

run_case x11-monitors-full dark
run_case x11-monitors-full-all lit --all-monitors
run_case x11-monitors-full-primary-only dark --all-monitors --primary-only
run_case x11-monitors-root dark --root
run_case x11-monitors-root-all lit --root --all-monitors
printf '[HOPFALL2]\nMONNUM=2\n' >"$E2E_TMP/work/Hopfall.ini"
run_case x11-monitors-full-monnum2 lit
run_case x11-monitors-full-monnum2-primary-only dark --primary-only

# A window over both monitors: the primary's part of it gets the flakes.
rm -f "$E2E_TMP/work/Hopfall.ini"
(cd "$E2E_TMP/work" && exec "$HOPFALL" --window 900x500) >/dev/null 2>&1 &
pid=$!
track "$pid"
sleep 2.5
screenshot x11-monitors-window
sleep 0.5
screenshot x11-monitors-window-later
stop_pid "$pid"
# The window lies at 190,50 (centred); the primary's part of it is 450x350+640+200.
lit "window's primary part" x11-monitors-window "$desktop" 450x350+640+200
dark "window's other part" x11-monitors-window 450x450+190+50

summary
