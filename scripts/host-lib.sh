# The hosts the saver's users run it in, started the same way for every measurement (scripts/cpu,
# scripts/soak-host), and what a process costs there. Sourced; builds on tests/e2e/lib.sh (virtual
# displays, a Wine prefix per run, every process stopped by its PID).
source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/lib.sh"

HOPFALL="$E2E_ROOT/build/linux/hopfall"
CLOCK_TICKS=$(getconf CLK_TCK)

# cpu_ticks PID...: utime + stime of the processes, summed (0 for one that is gone).
cpu_ticks() {
  local total=0 pid fields
  for pid in "$@"; do
    [[ -n $pid ]] || continue
    fields=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null) || continue
    set -- $fields
    total=$((total + ${12} + ${13}))
  done
  echo "$total"
}

# resident_kib PID: the process's resident memory (VmRSS) in KiB; empty once it is gone.
resident_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }

# x11_desktop: Xvfb at 1920x1080x24 with a picture on the root, as xscreensaver's hacks find it.
x11_desktop() {
  start_xvfb 24 1920x1080 || return 1
  convert -size 1920x1080 plasma:fractal -blur 0x2 "$E2E_TMP/desk.png" 2>/dev/null &&
    display -window root "$E2E_TMP/desk.png" >/dev/null 2>&1
  return 0
}

# wine_desktop: Xvfb at 1280x720x24, a fresh Wine prefix, the pointer where it stays out of the
# way, and a Hopfall.ini of 200 flakes in the folder the saver runs in ($E2E_TMP). Then run_scr /s
# starts the saver there: the wine command becomes the saver's process, so SCR_PID is its own.
wine_desktop() {
  start_xvfb 24 1280x720 || return 1
  setup_wine
  prime_pointer 1270 710
  printf '[HOPFALL2]\r\nCHRNUM=200\r\n' >"$E2E_TMP/Hopfall.ini"
}

# wine_server_pid: the Wine server of this run's prefix (not another run's).
wine_server_pid() {
  local pid
  for pid in $(pgrep wineserver); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
      echo "$pid"
      return 0
    fi
  done
  return 1
}
