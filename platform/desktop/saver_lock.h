// SPDX-License-Identifier: MIT
// One full-screen saver per display. A second one started while the first runs (an idle daemon's
// timeout and a hot key, two timeouts in a row) would cover the first, or take full screen from
// it, and need two keys to end: it ends at once instead, as the Windows host does with a second
// /s.
//
// The lock is a flock on a file in $XDG_RUNTIME_DIR named after the display. The kernel lets it
// go when its holder exits or dies, however it dies, so there is never a stale lock to clean up;
// the file itself stays (empty) and is reused by the next saver on that display.
#pragma once

#include <string>

#include "platform/desktop/desktop_options.h"

struct SaverLock {
  int fd = -1;  // open while held; close-on-exec, so no picture helper keeps it
};

enum SaverLockStatus {
  kSaverLockTaken = 0,        // this process holds the display's lock now
  kSaverLockHeld = 1,         // another saver holds it
  kSaverLockUnavailable = 2,  // no runtime folder, or the file cannot be made: run unlocked
};

// The lock file for `display` (a Wayland socket's name or path, or an X display), in
// `runtimeDir`; empty when there is no runtime folder or no display to name. A socket given by
// its path inside the runtime folder is the same display as its bare name, and an X display's
// screen number is left out: screens of one display share one saver.
std::string SaverLockPath(const char* runtimeDir, const char* display, bool wayland);

// Takes the display's lock without waiting.
SaverLockStatus TakeSaverLock(const std::string& path, SaverLock* lock);

// Lets it go (also done by exiting).
void ReleaseSaverLock(SaverLock* lock);

// For a run on `host` (Wayland or X11, as chosen): takes the display's lock when the run is a
// full-screen saver, the display named by WAYLAND_DISPLAY (libwayland's wayland-0 when unset) or
// DISPLAY, in XDG_RUNTIME_DIR. false when another saver holds it: the run must not start.
// --window, -root and -window-id are not counted (there the user or the daemon decides), and
// without a runtime folder the saver runs unlocked.
bool ClaimDisplay(const DesktopOptions& options, LinuxHost host, SaverLock* lock);
