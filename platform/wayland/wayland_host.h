// SPDX-License-Identifier: MIT
// The Wayland desktop host: the saver full screen on every output of a Wayland session (one
// xdg_toplevel made full screen on each), or in an ordinary toplevel with --window.
#pragma once

#include "platform/x11/x11_options.h"

struct wl_display;

// A connection to the compositor WAYLAND_DISPLAY names; null when none answers.
wl_display* ConnectToWayland();

// Runs the saver on `display` (taken over and closed here) with the options main read; returns
// the process's exit code (0 done, 1 no compositor, no such output or the compositor gone,
// 2 outputs too large).
int RunWaylandSaver(const X11Options& options, wl_display* display);
