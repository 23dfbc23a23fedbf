// SPDX-License-Identifier: MIT
// The desktop picture in a window xscreensaver gave us, taken the way its own hacks take it. The
// daemon covers the screen before it starts a hack, so reading the window or the root would give
// black; xscreensaver-getimage instead draws what the user chose (the screenshot the daemon took
// before blanking, a file from imageDirectory, or colour bars when both are forbidden) onto a
// pixmap we make, and we read that pixmap.
#pragma once

#include <cstdint>
#include <string>

#include "platform/desktop/child_process.h"
#include "platform/desktop/desktop_options.h"

// Xlib's own names, without its header: its macros (None, Bool, Status) break other headers,
// GoogleTest's among them.
typedef struct _XDisplay Display;
typedef unsigned long XDrawableId;  // an X Window or Pixmap

// How long xscreensaver-getimage may take before it is killed and the saver falls over black: a
// saver that never starts is worse than one over black.
constexpr int kGetImageTimeLimitMs = 10000;

// 1 when the picture should come from xscreensaver-getimage: the run is in a window xscreensaver
// gave it (-window-id, XSCREENSAVER_WINDOW, or -root with XSCREENSAVER_WINDOW set) and a picture
// helper is wanted at all (`helperWanted`: the resolved settings fall over the desktop, and no
// file gives the picture; WantsPictureHelper).
int WantsGetImage(const DesktopOptions& options, bool helperWanted);

// `path` (a PATH value, may be null) with `directory` added at its end, unless it is one of its
// entries already. xscreensaver-getimage runs its own helpers (xscreensaver-getimage-file) by
// name from the folder it lives in, which the daemon adds to PATH but a hand-made run may not.
std::string PathWithDirectory(const char* path, const char* directory);

// What reads a drawable's pixels into the in-memory screen (the host's desktop-picture reader),
// with the `context` it was handed.
typedef void (*ReadDrawable)(void* context, XDrawableId source, int32_t width, int32_t height,
                             int32_t x, int32_t y);

enum GetImageResult : int {
  kGetImageNotUsed = -1,  // not xscreensaver's window, or the program is not installed
  kGetImageBlack = 0,     // it failed, took too long or the run was told to stop: screen left black
  kGetImagePicture = 1,   // its picture is on the in-memory screen
};

// Takes the picture of `window` (its size and depth given) with xscreensaver-getimage when
// WantsGetImage and the program is installed (in PATH or /usr/libexec/xscreensaver, where the
// daemon finds its hacks), reading it with `read`. Black on failure is what the covered root would
// have given. When it is not used, the caller reads the window itself. Says nothing on stderr
// either way; hacks stay quiet. What the program itself writes there is passed on once it has
// ended, and only while the server still answers: a server gone ends the process with the one
// line that says so (the connection's I/O error handler), never with the program's own lines.
GetImageResult TakePictureWithGetImage(Display* display, const DesktopOptions& options,
                                       bool helperWanted, XDrawableId window, int32_t width,
                                       int32_t height, int depth, ReadDrawable read,
                                       void* readContext, int stopFd);
