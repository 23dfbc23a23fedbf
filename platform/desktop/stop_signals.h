// SPDX-License-Identifier: MIT
// Stopping a desktop host: SIGTERM, SIGINT and SIGHUP stop the saver cleanly (the event loop is
// woken through a pipe), and a stop that hangs is cut short.
#pragma once

// Installs the handlers, once per process; 0, or -1 when they cannot be set up. Also ignores
// SIGPIPE (a display server that went away must come back as an error of its library) and
// unblocks the stop signals a parent may have left blocked.
int InstallStopSignals();

// Turns readable once a stop signal came: the event loop and the picture helpers' waits watch
// it. -1 before InstallStopSignals.
int StopSignalFd();
