// SPDX-License-Identifier: MIT
// What the screen-saver host does with its command line, and when a full-screen saver closes.
#pragma once

#include <cstdint>

enum HostMode {
  kHostDialog,      // no switch: the configuration dialog with no owner
  kHostConfigure,   // C: the dialog, owned by the given window or else the foreground one
  kHostFullScreen,  // S
  kHostPreview,     // P or L with the parent window's handle
  kHostPassword,    // A: password change, which no current system asks a saver for
  kHostInvalid,     // anything else
};

struct HostSwitch {
  HostMode mode;
  uint64_t window;  // the decimal handle after P, L or C; 0 when none was given
};

// Reads the switch after the program name (quoted or not): blanks, '-' and '/' are skipped and
// the next letter decides, in either case.
HostSwitch ParseHostSwitch(const char* commandLine);

// The host's exit code for a switch it cannot run (A, unknown letters, a preview without a window).
constexpr int kHostExitRefused = -1;

// A full-screen saver closes once the cursor has travelled more than 4 pixels (|dx| + |dy|) from
// where it was when the saver started.
bool CursorTravelCloses(int32_t startX, int32_t startY, int32_t x, int32_t y);
