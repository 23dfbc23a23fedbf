// SPDX-License-Identifier: MIT
// The Wayland desktop host: the saver full screen on every output of a Wayland session (a layer
// surface above everything on each where the compositor offers the wlroots layer shell, else an
// xdg_toplevel made full screen), or in an ordinary toplevel with --window.
#pragma once

#include "platform/desktop/desktop_host.h"

struct wl_display;

// A connection to the compositor WAYLAND_DISPLAY names; null when none answers.
wl_display* ConnectToWayland();
// Closes a connection no run took over.
void DisconnectWayland(wl_display* display);

// Runs the saver on `display` (taken over and closed here) with the desktop run main prepared;
// returns the process's exit code (0 done, 1 no compositor, no such output or the compositor
// gone, 2 outputs too large).
int RunWaylandSaver(DesktopRun* desktop, wl_display* display);
