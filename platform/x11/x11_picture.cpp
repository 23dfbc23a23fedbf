// SPDX-License-Identifier: MIT
// The desktop picture the X11 host puts on the in-memory screen before the saver starts: read from
// the screen, the window handed to us, xscreensaver-getimage's pixmap, or the --desktop file. On
// the main thread only, between runs.
//
// Called from x11_window.cpp (the first picture) and from FollowNewSize (PictureAfterResize);
// xscreensaver-getimage runs as a child process (x11_getimage.cpp) while the main thread waits,
// and a stop signal cuts the wait short.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/desktop/stop_signals.h"
#include "platform/soft/soft_platform.h"
#include "platform/x11/x11_host_state.h"
#include "platform/x11/x11_pixels.h"

namespace x11host {

// rect's part of `source` (at its sourceX, sourceY) into `target` in the saver's format, rect.x and
// rect.y being where it goes there. 0, or -1 with the target as it was.
int ReadFromX(X11Host& host, Drawable source, const CopyRect& rect, uint8_t* target,
              int32_t targetStride) {
  const unsigned long errorsBefore = X11ErrorCount();
  XImage* image =
      XGetImage(host.display, source, rect.sourceX, rect.sourceY, static_cast<unsigned>(rect.width),
                static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
  if (image == nullptr || X11ErrorCount() != errorsBefore) {
    if (image != nullptr) XDestroyImage(image);
    return -1;
  }
  VisualFormat format = FormatOfVisual(host.display, host.visual, host.depth);
  format.bitsPerPixel = image->bits_per_pixel;
  format.msbFirst = image->byte_order == MSBFirst ? 1 : 0;
  uint8_t* at =
      target + static_cast<intptr_t>(rect.y) * targetStride + rect.x * (host.saverBits / 8);
  ConvertFromVisual(reinterpret_cast<const uint8_t*>(image->data), image->bytes_per_line, format,
                    at, targetStride, host.saverBits, rect.width, rect.height);
  XDestroyImage(image);
  return 0;
}

namespace {

// --desktop FILE: the picture from each monitor's top left corner.
void PutFilePicture(X11Host& host) {
  int32_t stride = 0;
  uint8_t* screen = SoftScreenPixels(&stride);
  const PlatformRect whole{0, 0, host.width, host.height};
  const int32_t count = host.monitorCount > 0 ? host.monitorCount : 1;
  for (int32_t i = 0; i < count; ++i) {
    const PlatformRect& m = host.monitorCount > 0 ? host.monitors[i] : whole;
    PutPictureOnScreen(host.desktop->filePicture,
                       screen + static_cast<intptr_t>(m.top) * stride +
                           static_cast<intptr_t>(m.left) * (host.saverBits / 8),
                       stride, m.right - m.left, m.bottom - m.top, host.saverBits);
  }
}

}  // namespace

// The picture under the saver at start, x, y being its place in `source`, into the in-memory
// screen. Only the part on the source is read (a window may reach past the screen's edge); with
// none, the saver falls over black.
void TakeDesktopPicture(X11Host& host, Drawable source, int32_t sourceWidth, int32_t sourceHeight,
                        int32_t x, int32_t y) {
  if (host.saverBits <= 8) return;
  if (host.desktop->hasFilePicture) {
    PutFilePicture(host);
    return;
  }
  CopyRect rect{0, 0, x, y, host.width, host.height};
  if (!ClipCopyRect(&rect, host.width, host.height, sourceWidth, sourceHeight)) return;
  int32_t stride = 0;
  uint8_t* screen = SoftScreenPixels(&stride);
  ReadFromX(host, source, rect, screen, stride);
}

// --window: the whole screen, before our window covers any of it.
void TakeDesktopSnapshot(X11Host& host, Window root, int32_t width, int32_t height) {
  if (host.saverBits <= 8) return;
  host.desktopShot.assign(static_cast<size_t>(width) * height * (host.saverBits / 8), 0);
  host.desktopWidth = width;
  host.desktopHeight = height;
  if (ReadFromX(host, root, CopyRect{0, 0, 0, 0, width, height}, host.desktopShot.data(),
                width * (host.saverBits / 8)) != 0) {
    host.desktopShot.clear();
  }
}

// --window: the snapshot's part where the window lies now into the fresh in-memory screen; what
// lies off the screen stays black.
void PictureFromSnapshot(X11Host& host) {
  if (host.desktop->hasFilePicture) {
    PutFilePicture(host);
    return;
  }
  CopyRect rect{0, 0, host.onRootX, host.onRootY, host.width, host.height};
  if (!ClipCopyRect(&rect, host.width, host.height, host.desktopWidth, host.desktopHeight)) return;
  const int bytes = host.saverBits / 8;
  const int32_t desktopStride = host.desktopWidth * bytes;
  int32_t stride = 0;
  uint8_t* screen = SoftScreenPixels(&stride);
  for (int32_t row = 0; row < rect.height; ++row) {
    std::memcpy(screen + static_cast<intptr_t>(rect.y + row) * stride + rect.x * bytes,
                host.desktopShot.data() +
                    static_cast<intptr_t>(rect.sourceY + row) * desktopStride +
                    rect.sourceX * bytes,
                static_cast<size_t>(rect.width) * bytes);
  }
}

namespace {

// The same, as xscreensaver-getimage's pixmap is read.
void ReadPicture(void* context, XDrawableId source, int32_t width, int32_t height, int32_t x,
                 int32_t y) {
  TakeDesktopPicture(*static_cast<X11Host*>(context), source, width, height, x, y);
}

}  // namespace

// In xscreensaver's window the picture is what xscreensaver-getimage gives (the daemon has
// covered the screen), unless the run falls over black or a file.
GetImageResult PictureFromGetImage(X11Host& host) {
  if (host.saverBits <= 8) return kGetImageNotUsed;
  return TakePictureWithGetImage(host.display, host.desktop->options,
                                 WantsPictureHelper(*host.desktop), host.window, host.width,
                                 host.height, host.depth, ReadPicture, &host, StopSignalFd());
}

void PictureAfterResize(X11Host& host, const std::vector<uint8_t>& oldPicture, int32_t oldStride,
                        int32_t oldWidth, int32_t oldHeight) {
  const bool ownWindow = host.mode == kDesktopWindow;
  if (host.getsPicture) {
    // The window is ours to cover, so the picture comes from xscreensaver again, whole.
    host.getsPicture = PictureFromGetImage(host) == kGetImagePicture;
  } else if (ownWindow && !host.desktopShot.empty()) {
    PictureFromSnapshot(host);
  } else if (host.hasPicture) {
    // Under --window lies our own window: nothing new to read there.
    if (!ownWindow) {
      const Window source = host.ownsWindow ? DefaultRootWindow(host.display) : host.window;
      TakeDesktopPicture(host, source, host.width, host.height, 0, 0);
    }
    int32_t stride = 0;
    uint8_t* screen = SoftScreenPixels(&stride);
    const size_t rowBytes =
        static_cast<size_t>(std::min(oldWidth, host.width)) * (host.saverBits / 8);
    for (int32_t row = 0; row < std::min(oldHeight, host.height); ++row) {
      std::memcpy(screen + static_cast<intptr_t>(row) * stride,
                  oldPicture.data() + static_cast<intptr_t>(row) * oldStride, rowBytes);
    }
  }
}

}  // namespace x11host
