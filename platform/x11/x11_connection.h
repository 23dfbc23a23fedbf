// SPDX-License-Identifier: MIT
// Losing the X server ends the process with one line.
#pragma once

// For XSetIOErrorHandler: says the connection is lost, once, and ends the process.
int OnConnectionLost(struct _XDisplay* display);
