# A Wayland session for the saver: Debian's sway run headless (pixman renderer, no input devices)
# as a throwaway user, for the Wayland suite and `make cpu`. Sourced after lib.sh.
#
# sway refuses to run as root, so a user is made for the run (add_user, its home a temporary
# folder) and removed with everything it ran by wl_end_session; a script that makes one traps
# wl_cleanup, so that it goes pass or fail.

WL_USER=""
WL_HOME=""
SWAY_PID=""
AS_USER=()

# wl_session HOPFALL: the user, its home ($WL_HOME, with run/ for XDG_RUNTIME_DIR) and a copy of
# the saver it may run ($WL_HOME/bin/hopfall, first in its PATH, as an installed one is). Files
# the caller puts in $WL_HOME before wl_start_sway become the user's.
wl_session() {
  WL_USER="hopwl$$"
  WL_HOME=$(mktemp -d /tmp/hopfall-wl.XXXXXX) || return 1
  add_user "$WL_USER" "$WL_HOME" || return 1
  chmod 755 "$WL_HOME"
  mkdir -m 700 "$WL_HOME/run"
  mkdir "$WL_HOME/bin"
  install -m 755 "$1" "$WL_HOME/bin/hopfall"
  # as the user, in its session
  AS_USER=(setpriv --reuid "$WL_USER" --regid "$WL_USER" --init-groups
    env -i HOME="$WL_HOME" USER="$WL_USER" XDG_RUNTIME_DIR="$WL_HOME/run"
    WAYLAND_DISPLAY=wayland-1 PATH="$WL_HOME/bin:/usr/local/bin:/usr/bin:/bin")
}

sway_socket() { ls "$WL_HOME"/run/sway-ipc.*.sock 2>/dev/null; }
# as_user COMMAND...: as the user, with sway's IPC socket for swaymsg.
as_user() { "${AS_USER[@]}" SWAYSOCK="$(sway_socket)" "$@"; }

# wl_start_sway LOG: sway on $WL_HOME/config, once its sockets are there and swaybg has had time
# to draw the desktop. false when it did not come up.
#
# -D noscanout: sway 1.7 may hand a full-screen view's buffer to a headless output as it is
# (direct scan-out, which a real output cannot do with wl_shm buffers), and whether it repaints an
# output once scan-out stops there is one flag shared by all outputs. With wayvnc capturing
# HEADLESS-1, grim's capture of another output then often composes it over what that output last
# showed before the saver (the desktop) and gets that picture, while the saver's black was on
# screen all along. Without scan-out sway composes every output every frame, as on a real one,
# and what it costs is what it would cost there.
wl_start_sway() {
  chown -R "$WL_USER:$WL_USER" "$WL_HOME"
  "${AS_USER[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -D noscanout -c "$WL_HOME/config" >"$1" 2>&1 &
  SWAY_PID=$!
  track "$SWAY_PID"
  local _
  for _ in $(seq 1 100); do
    [[ -S "$WL_HOME/run/wayland-1" && -n "$(sway_socket)" ]] && break
    sleep 0.1
  done
  [[ -S "$WL_HOME/run/wayland-1" ]] || return 1
  sleep 1.5  # swaybg draws the picture
}

# wl_end_session: stops everything the user runs and removes it and its home.
wl_end_session() {
  local pid
  if [[ -n "$WL_USER" ]] && id "$WL_USER" >/dev/null 2>&1; then
    # A stopped compositor must be woken to die of SIGTERM.
    for pid in $(pgrep -u "$WL_USER"); do kill -CONT "$pid" 2>/dev/null; stop_pid "$pid"; done
    remove_user "$WL_USER"
  fi
  [[ -n "$WL_HOME" ]] && rm -rf "$WL_HOME"
  WL_USER=""
  WL_HOME=""
}

# The trap of a script that makes a session: the session, then lib.sh's cleanup.
wl_cleanup() {
  wl_end_session
  cleanup
}
