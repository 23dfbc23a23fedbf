// SPDX-License-Identifier: MIT
// The Wayland desktop host: the saver full screen on every output of a Wayland session (a layer
// surface above everything on each where the compositor offers the wlroots layer shell, else an
// xdg_toplevel made full screen), or in an ordinary toplevel with --window.
#pragma once

#include <string>

#include "platform/desktop/desktop_host.h"

struct wl_display;

// How long the compositor may take to answer a round trip (the first, and each later one)
// before the saver gives up on it: a compositor that never answers must not hold the start.
constexpr int kCompositorAnswerMs = 5000;

enum WaylandReach : int {
  kWaylandAnswers = 0,   // connected, and it answered a first round trip
  kWaylandUnreachable,   // no socket there, or it refused the connection
  kWaylandNoRuntimeDir,  // WAYLAND_DISPLAY is a name and XDG_RUNTIME_DIR, where it lies, is unset
  kWaylandSilent,        // connected, and no answer within kCompositorAnswerMs
  kWaylandStopped,       // a stop signal came while it waited
};

// Connects to the compositor WAYLAND_DISPLAY (or WAYLAND_SOCKET) names and waits for its answer
// to a first round trip, at most kCompositorAnswerMs. *display is the connection when it
// answered, null otherwise. Says nothing.
WaylandReach ReachWayland(wl_display** display);

// The one line (no newline) that says why the saver cannot run on Wayland, naming the compositor.
std::string WaylandReachLine(WaylandReach reach);
// Closes a connection no run took over.
void DisconnectWayland(wl_display* display);

// Runs the saver on `display` (taken over and closed here) with the desktop run main prepared;
// returns the process's exit code (0 done, 1 no compositor, no such output or the compositor
// gone, 2 outputs too large).
int RunWaylandSaver(DesktopRun* desktop, wl_display* display);
