// SPDX-License-Identifier: MIT
#include "platform/x11/x11_connection.h"

#include <unistd.h>

#include <atomic>

#include "platform/desktop/desktop_options.h"

namespace {

// Xlib's handler takes no context: whichever thread gets here first says so.
std::atomic<int> connectionLost{0};

}  // namespace

// Xlib calls this on whichever thread's connection found the server gone, and the process must
// not go on: the other thread may be inside Xlib too. The first one to get here says so.
int OnConnectionLost(struct _XDisplay*) {
  if (connectionLost.exchange(1) == 0) {
    static const char kLine[] = "hopfall: lost the connection to the X server\n";
    (void)!write(STDERR_FILENO, kLine, sizeof kLine - 1);
    _exit(kExitNoDisplay);
  }
  for (;;) pause();
}
