// The Linux desktop host: the saver full screen, in a window, or in a window another program hands
// it (xscreensaver's -root, -window-id and XSCREENSAVER_WINDOW).
#pragma once

// Runs the saver for argv as main gets it; returns the process's exit code (0 done, 1 no display
// or no such window, 2 bad command line).
int RunX11Saver(int argc, char** argv);
