// SPDX-License-Identifier: MIT
// The Linux desktop host: the saver full screen, in a window, or in a window another program hands
// it (xscreensaver's -root, -window-id and XSCREENSAVER_WINDOW).
#pragma once

#include "platform/x11/x11_options.h"

// Runs the saver with the options main read (stop signals already installed); returns the
// process's exit code (0 done, 1 no display or no such window, 2 a window too large or a picture
// file that cannot be read).
int RunX11Saver(const X11Options& options);
