// SPDX-License-Identifier: MIT
#include "platform/x11/x11_present.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "imaging/platform_rect.h"

namespace {

// Converts the saver's frames into an X image in the visual's layout and puts that image, whole or
// in rectangles, on a drawable. CreatePresenter must come first: it picks shared or plain image
// memory and fills the X11Presenter that the other calls work from. A put then runs in a fixed
// order under presentLock: convert if needed, send the image, send the overlay, XSync. The
// process-wide error count is also how a refused shared-memory attach is noticed. DestroyPresenter
// releases everything and leaves the struct zeroed.
std::atomic<unsigned long> errorCount{0};
// Frames (the worker) and repaints (the event loop) share the presenter's image and connection.
std::mutex presentLock;

// The most rectangles one put takes as its clip list; more go one put each.
constexpr int32_t kMostClipRects = 1024;

// One rectangle of the image to the same place on the drawable.
void PutRect(X11Presenter& p, const PlatformRect& r) {
  // Right and bottom are exclusive. The image may have a margin around the frame, so only the
  // source position is shifted: with imageX 16, a rectangle at left 10 is read from column 26 and
  // drawn at column 10.
  const unsigned w = static_cast<unsigned>(r.right - r.left);
  const unsigned h = static_cast<unsigned>(r.bottom - r.top);
  const int x = r.left + p.imageX, y = r.top + p.imageY;
  if (p.usesShm) {
    // The last argument asks for no completion event; callers learn that the server has read the
    // memory from their XSync instead.
    XShmPutImage(p.display, p.drawable, p.gc, p.image, x, y, r.left, r.top, w, h, False);
  } else {
    XPutImage(p.display, p.drawable, p.gc, p.image, x, y, r.left, r.top, w, h);
  }
}

// The overlay over whatever the presenter has just put.
void PutOverlay(X11Presenter& p) {
  // Drawn after the frame's pixels, since an earlier put would be covered by them.
  if (p.overlay == nullptr) return;
  XPutImage(p.display, p.drawable, p.gc, p.overlay, 0, 0, p.overlayX, p.overlayY,
            static_cast<unsigned>(p.overlay->width), static_cast<unsigned>(p.overlay->height));
}

// The image onto the drawable; returns when the server has taken it.
void PutImage(X11Presenter& p) {
  PutRect(p, PlatformRect{0, 0, p.width, p.height});
  PutOverlay(p);
  // The server reads a shared image after the request: wait until it has, before the next frame
  // overwrites it. Also keeps a fast worker from queueing frames ahead of a slow server.
  XSync(p.display, False);
}

// Xlib calls this on whichever thread is reading from a connection, hence the atomic counter. The
// return value is ignored.
int CountError(Display*, XErrorEvent*) {
  errorCount.fetch_add(1);
  return 0;
}

// Where frame pixel (0, 0) lies in the image's memory.
uint8_t* FrameInImage(const X11Presenter& p) {
  // With imageX 16, imageY 8, 4096 bytes a row and 32 bits a pixel, the offset is 8 * 4096 + 16 *
  // 4 = 32832 bytes.
  return reinterpret_cast<uint8_t*>(p.image->data) +
         static_cast<intptr_t>(p.imageY) * p.image->bytes_per_line +
         static_cast<intptr_t>(p.imageX) * (p.image->bits_per_pixel / 8);
}

// A shared-memory image; false (with nothing left behind) when the server cannot use one, as
// on a remote display.
bool CreateShmImage(X11Presenter* p, Visual* visual, int depth, unsigned width, unsigned height) {
  if (!XShmQueryExtension(p->display)) return false;
  p->image = XShmCreateImage(p->display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                             &p->shm, width, height);
  if (p->image == nullptr) return false;
  // Rows may be padded, so the size comes from bytes_per_line and not from the width.
  const size_t bytes = static_cast<size_t>(p->image->bytes_per_line) * p->image->height;
  p->shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (p->shm.shmid < 0) {
    XDestroyImage(p->image);
    p->image = nullptr;
    return false;
  }
  p->shm.shmaddr = static_cast<char*>(shmat(p->shm.shmid, nullptr, 0));
  // shmat reports failure as -1, not null. The segment must be removed here, as it would otherwise
  // outlive the process.
  if (p->shm.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(p->shm.shmid, IPC_RMID, nullptr);
    XDestroyImage(p->image);
    p->image = nullptr;
    return false;
  }
  p->image->data = p->shm.shmaddr;
  p->shm.readOnly = False;
  // The attach is refused asynchronously (BadAccess from a server on another machine); sync and
  // look at the error count to know.
  const unsigned long errorsBefore = X11ErrorCount();
  // The status only says whether the request could be sent; the server's answer arrives during the
  // XSync. That sync also ensures the server has attached before the segment is marked for
  // removal.
  const Status attached = XShmAttach(p->display, &p->shm);
  XSync(p->display, False);
  // Marked for removal now, so the segment goes away with the last detach even after a crash.
  shmctl(p->shm.shmid, IPC_RMID, nullptr);
  // The count covers all connections, so an unrelated error in this interval also leads to the
  // plain image, which costs speed but not correctness.
  if (!attached || X11ErrorCount() != errorsBefore) {
    shmdt(p->shm.shmaddr);
    p->image->data = nullptr;
    XDestroyImage(p->image);
    p->image = nullptr;
    return false;
  }
  p->usesShm = 1;
  return true;
}

bool CreatePlainImage(X11Presenter* p, Visual* visual, int depth, unsigned width, unsigned height) {
  // Created without data because Xlib works out bytes_per_line itself: rows are padded to 32 bits,
  // so 5 pixels of 24 bits take 16 bytes, not 15. The buffer is sized from that afterwards.
  p->image = XCreateImage(p->display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                          width, height, 32, 0);
  if (p->image == nullptr) return false;
  const size_t bytes = static_cast<size_t>(p->image->bytes_per_line) * p->image->height;
  // XDestroyImage frees this with free().
  p->image->data = static_cast<char*>(std::calloc(bytes, 1));
  if (p->image->data == nullptr) {
    XDestroyImage(p->image);
    p->image = nullptr;
    return false;
  }
  return true;
}

}  // namespace

// The handler applies to every connection in the process. It has to be in place before a shared
// image is tried, because Xlib's default handler exits on the error a refused attach raises.
void InstallX11ErrorTrap() {
  XSetErrorHandler(CountError);
}

unsigned long X11ErrorCount() {
  return errorCount.load();
}

// bitsPerPixel stays 0 when the server lists no format for this depth.
VisualFormat FormatOfVisual(Display* display, Visual* visual, int depth) {
  VisualFormat format{
      0, static_cast<uint32_t>(visual->red_mask), static_cast<uint32_t>(visual->green_mask),
      static_cast<uint32_t>(visual->blue_mask), ImageByteOrder(display) == MSBFirst ? 1 : 0};
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  for (int i = 0; formats != nullptr && i < count; ++i) {
    if (formats[i].depth == depth) format.bitsPerPixel = formats[i].bits_per_pixel;
  }
  if (formats != nullptr) XFree(formats);
  return format;
}

int CreatePresenter(X11Presenter* presenter, Display* display, Drawable drawable, Visual* visual,
                    int depth, int32_t width, int32_t height, int saverBits, int allowShm,
                    const PlatformRect* extent) {
  X11Presenter& p = *presenter;
  // Overwrites without freeing, so a presenter set up earlier must go through DestroyPresenter
  // first.
  p = X11Presenter{};
  const PlatformRect around = extent != nullptr ? *extent : PlatformRect{0, 0, width, height};
  // The extent must contain the whole frame, so its left and top are zero or negative. For a
  // 640x480 frame, {-16, -8, 656, 488} passes and gives a 672x496 image with imageX 16 and imageY
  // 8.
  if (around.left > 0 || around.top > 0 || around.right < width || around.bottom < height)
    return -1;
  p.display = display;
  p.drawable = drawable;
  p.width = width;
  p.height = height;
  p.imageX = -around.left;
  p.imageY = -around.top;
  p.saverBits = saverBits;
  p.visual = visual;
  p.depth = depth;
  const auto imageWidth = static_cast<unsigned>(around.right - around.left);
  const auto imageHeight = static_cast<unsigned>(around.bottom - around.top);
  // A failed shared attempt leaves image null and usesShm 0, so the plain path starts from a clean
  // state.
  if (!(allowShm && CreateShmImage(&p, visual, depth, imageWidth, imageHeight)) &&
      !CreatePlainImage(&p, visual, depth, imageWidth, imageHeight)) {
    p = X11Presenter{};
    return -1;
  }
  // Whatever the image says wins over what the pixmap formats said.
  p.format = FormatOfVisual(display, visual, depth);
  p.format.bitsPerPixel = p.image->bits_per_pixel;
  p.format.msbFirst = p.image->byte_order == MSBFirst ? 1 : 0;
  p.gc = XCreateGC(display, drawable, 0, nullptr);
  return 0;
}

void PresentToX11Window(X11Presenter* presenter, const uint8_t* pixels, int32_t rowStride) {
  X11Presenter& p = *presenter;
  if (p.image == nullptr || pixels == nullptr) return;
  // Held from conversion to the final sync, so a repaint on the other thread can't send a
  // half-converted frame.
  std::lock_guard<std::mutex> hold(presentLock);
  ConvertToVisual(pixels, rowStride, p.saverBits, FrameInImage(p), p.image->bytes_per_line,
                  p.format, p.width, p.height);
  PutImage(p);
}

void PresentRectsToX11Window(X11Presenter* presenter, const uint8_t* pixels, int32_t rowStride,
                             const PlatformRect* rects, int32_t count, X11DamagePut how) {
  X11Presenter& p = *presenter;
  if (p.image == nullptr || pixels == nullptr || count <= 0) return;
  std::lock_guard<std::mutex> hold(presentLock);
  // Source and image can differ in pixel size: at left 10, a 32-bit frame is read from byte 40 of
  // its row while a 24-bit image is written at byte 30.
  const int saverBytes = p.saverBits / 8;
  const int imageBytes = p.image->bits_per_pixel / 8;
  uint8_t* image = FrameInImage(p);
  PlatformRect box{0, 0, 0, 0};
  for (int32_t i = 0; i < count; ++i) {
    const PlatformRect& r = rects[i];
    ConvertToVisual(
        pixels + static_cast<intptr_t>(r.top) * rowStride + r.left * saverBytes, rowStride,
        p.saverBits,
        image + static_cast<intptr_t>(r.top) * p.image->bytes_per_line + r.left * imageBytes,
        p.image->bytes_per_line, p.format, r.right - r.left, r.bottom - r.top);
    box = RectUnion(box, r);
  }
  // Above kMostClipRects the rectangles go one by one, whatever `how` says.
  if (how == kPutWithClipList && count <= kMostClipRects) {
    // Under presentLock, so one table serves every frame.
    static XRectangle clip[kMostClipRects];
    for (int32_t i = 0; i < count; ++i) {
      clip[i] = XRectangle{static_cast<short>(rects[i].left), static_cast<short>(rects[i].top),
                           static_cast<unsigned short>(rects[i].right - rects[i].left),
                           static_cast<unsigned short>(rects[i].bottom - rects[i].top)};
    }
    // The box also spans the gaps between rectangles; the clip list keeps those from being drawn.
    // Two rectangles at columns 0-10 and 90-100 give a box 100 wide of which 20 columns change.
    // Unsorted promises the server nothing about their order.
    XSetClipRectangles(p.display, p.gc, 0, 0, clip, count, Unsorted);
    PutRect(p, box);
    // The overlay and later puts use the same GC and would be cut to these rectangles if the clip
    // stayed.
    XSetClipMask(p.display, p.gc, None);
  } else {
    for (int32_t i = 0; i < count; ++i) PutRect(p, rects[i]);
  }
  PutOverlay(p);
  XSync(p.display, False);
}

// The pointer is to the image's first row, not the frame's, so a writer has to add imageY rows and
// imageX pixels itself. On null, rowStride is left untouched.
uint8_t* FramesGoStraightIntoImage(const X11Presenter& presenter, int32_t* rowStride) {
  if (presenter.image == nullptr || !IsStraightCopy(presenter.format, presenter.saverBits))
    return nullptr;
  *rowStride = presenter.image->bytes_per_line;
  return reinterpret_cast<uint8_t*>(presenter.image->data);
}

// Nothing is converted: this goes with FramesGoStraightIntoImage, where the pixels were written
// into the image directly.
void PutRectsToX11Window(X11Presenter* presenter, const PlatformRect* rects, int32_t count) {
  X11Presenter& p = *presenter;
  if (p.image == nullptr || count <= 0) return;
  std::lock_guard<std::mutex> hold(presentLock);
  for (int32_t i = 0; i < count; ++i) PutRect(p, rects[i]);
  PutOverlay(p);
  XSync(p.display, False);
}

int SetPresenterOverlay(X11Presenter* presenter, const uint8_t* pixels, int32_t rowStride,
                        int32_t width, int32_t height, int32_t x, int32_t y) {
  X11Presenter& p = *presenter;
  if (p.image == nullptr) return -1;
  std::lock_guard<std::mutex> hold(presentLock);
  // An image of the same size is reused, so changing only the picture or its place allocates
  // nothing.
  if (p.overlay != nullptr && (p.overlay->width != width || p.overlay->height != height)) {
    XDestroyImage(p.overlay);
    p.overlay = nullptr;
  }
  if (p.overlay == nullptr) {
    // A temporary presenter lets CreatePlainImage be reused without touching p.image. On failure
    // p.overlay is already null, so PutOverlay skips it.
    X11Presenter made{};
    made.display = p.display;
    if (!CreatePlainImage(&made, p.visual, p.depth, static_cast<unsigned>(width),
                          static_cast<unsigned>(height)))
      return -1;
    p.overlay = made.image;
  }
  // The overlay has the frame image's visual and depth, so p.format fits it too. Its source is
  // 32-bit even when frames are 16-bit.
  ConvertToVisual(pixels, rowStride, 32, reinterpret_cast<uint8_t*>(p.overlay->data),
                  p.overlay->bytes_per_line, p.format, width, height);
  p.overlayX = x;
  p.overlayY = y;
  return 0;
}

void RepaintX11Window(X11Presenter* presenter) {
  X11Presenter& p = *presenter;
  if (p.image == nullptr) return;
  std::lock_guard<std::mutex> hold(presentLock);
  PutImage(p);
}

// Takes no lock, so no other thread may still be using the presenter, and its display must still
// be open.
void DestroyPresenter(X11Presenter* presenter) {
  X11Presenter& p = *presenter;
  if (p.display == nullptr) return;
  if (p.usesShm) {
    // The server lets go first, and the sync confirms it before the memory is unmapped here.
    XShmDetach(p.display, &p.shm);
    XSync(p.display, False);
    shmdt(p.shm.shmaddr);
    p.image->data = nullptr;
  }
  if (p.image != nullptr) XDestroyImage(p.image);
  if (p.overlay != nullptr) XDestroyImage(p.overlay);
  if (p.gc != nullptr) XFreeGC(p.display, p.gc);
  // With display null again, a second call returns at once, and the presenting calls stop at their
  // null image check.
  p = X11Presenter{};
}
