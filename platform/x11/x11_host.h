// SPDX-License-Identifier: MIT
// The X11 desktop host: the saver full screen, in a window, or in a window another program hands
// it (xscreensaver's -root, -window-id and XSCREENSAVER_WINDOW).
#pragma once

#include "platform/desktop/desktop_host.h"

// Runs the saver with the desktop run main prepared (stop signals already installed); returns
// the process's exit code (0 done, 1 no display or no such window, 2 a window too large).
int RunX11Saver(DesktopRun* desktop);
