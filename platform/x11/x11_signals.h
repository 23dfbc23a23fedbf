// SPDX-License-Identifier: MIT
// Stopping the Linux host: SIGTERM, SIGINT and SIGHUP stop the saver cleanly (the event loop is
// woken through a pipe), a stop that hangs is cut short, and losing the X server ends the process
// with one line.
#pragma once

// Installs the handlers, once per process; 0, or -1 when they cannot be set up. Also ignores
// SIGPIPE (a server that went away must come back as an Xlib error) and unblocks the stop
// signals a parent may have left blocked.
int InstallStopSignals();

// Turns readable once a stop signal came: the event loop and the getimage child watch it. -1
// before InstallStopSignals.
int StopSignalFd();

// For XSetIOErrorHandler: says the connection is lost, once, and ends the process.
int OnConnectionLost(struct _XDisplay* display);
