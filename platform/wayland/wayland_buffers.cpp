// SPDX-License-Identifier: MIT
// The Wayland host's memory shared with the compositor, on the main thread between runs: the
// saver's window pixels with the work surface's room around them, the stand-ins after them, and
// every view's buffers over it; and the pictures put on the in-memory screen, from the file or
// grim (kept by output name across changes). Buffer releases come on the worker's queue.
//
// Called from wayland_host.cpp's BuildRun (PictureFor, PutPictureAt, MakeBuffers) and AfterRun and
// Release (DestroyPool), on the main thread; OnBufferRelease as the worker dispatches its queue.
#include <sys/mman.h>
#include <unistd.h>

#include <climits>

#include "platform/desktop/stop_signals.h"
#include "platform/soft/soft_platform.h"
#include "platform/wayland/wayland_host_state.h"
#include "platform/wayland/wayland_picture.h"

namespace waylandhost {

namespace {

void OnBufferRelease(void* data, wl_buffer*) {
  const QueueTag& tag = *static_cast<QueueTag*>(data);
  NoteBufferReleased(&tag.host->route, tag.view, tag.buffer);
}
}  // namespace

const wl_buffer_listener kBufferListener = {OnBufferRelease};

void DestroyPool(WaylandHost& host) {
  if (host.pool != nullptr) wl_shm_pool_destroy(host.pool);
  if (host.poolMemory != nullptr) munmap(host.poolMemory, host.poolSize);
  if (host.poolFd >= 0) close(host.poolFd);
  host.pool = nullptr;
  host.poolMemory = nullptr;
  host.poolFd = -1;
}

void ShowBlank(WaylandHost& host, View& view) {
  if (host.blankBuffer == nullptr) {
    // One pixel of XRGB8888 zero: a new memfd is all zeros.
    host.blankFd = memfd_create("hopfall-black", MFD_CLOEXEC);
    if (host.blankFd < 0 || ftruncate(host.blankFd, kBytesPerPixel) != 0) return;
    host.blankPool = wl_shm_create_pool(host.shm, host.blankFd, kBytesPerPixel);
    host.blankBuffer =
        wl_shm_pool_create_buffer(host.blankPool, 0, 1, 1, kBytesPerPixel, WL_SHM_FORMAT_XRGB8888);
  }
  wl_surface_set_buffer_scale(view.surface, 1);
  if (view.layerSurface != nullptr && host.viewporter != nullptr && view.configuredWidth > 0 &&
      view.configuredHeight > 0) {
    if (view.viewport == nullptr)
      view.viewport = wp_viewporter_get_viewport(host.viewporter, view.surface);
    wp_viewport_set_destination(view.viewport, view.configuredWidth, view.configuredHeight);
  }
  wl_surface_attach(view.surface, host.blankBuffer, 0, 0);
  wl_surface_damage(view.surface, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(view.surface);
}

void DestroyBlankBuffer(WaylandHost& host) {
  if (host.blankBuffer != nullptr) wl_buffer_destroy(host.blankBuffer);
  if (host.blankPool != nullptr) wl_shm_pool_destroy(host.blankPool);
  if (host.blankFd >= 0) close(host.blankFd);
  host.blankBuffer = nullptr;
  host.blankPool = nullptr;
  host.blankFd = -1;
}

// The picture of the view's output, from the file, the cache or grim.
const RgbPicture* PictureFor(WaylandHost& host, const Output* output) {
  // Black in the settings (the file's or --black): grim has nothing to do.
  if (!host.desktop->wantsPicture) return nullptr;
  if (host.desktop->hasFilePicture) return &host.desktop->filePicture;
  if (output == nullptr) return nullptr;
  auto found = host.pictures.find(output->name);
  if (found != host.pictures.end()) return &found->second;
  RgbPicture picture;
  if (TakeOutputPicture(output->name, StopSignalFd(), &picture) != 0) return nullptr;
  return &(host.pictures[output->name] = std::move(picture));
}

void PutPictureAt(const RgbPicture& picture, const PlatformRect& rect) {
  int32_t stride = 0;
  uint8_t* screen = SoftScreenPixels(&stride);
  PutPictureOnScreen(picture,
                     screen + static_cast<intptr_t>(rect.top) * stride +
                         static_cast<intptr_t>(rect.left) * kBytesPerPixel,
                     stride, rect.right - rect.left, rect.bottom - rect.top, 32);
}

// The shared memory and every view's two buffers over it.
int MakeBuffers(WaylandHost& host, int32_t screenWidth, int32_t screenHeight) {
  const SoftRoom room = SaverWindowRoom();
  const int32_t roomStride = SaverWindowRoomStride(screenWidth, 32);
  const size_t roomBytes = static_cast<size_t>(roomStride) * SaverWindowRoomRows(screenHeight);
  const int32_t standInStride = screenWidth * kBytesPerPixel;
  const size_t standInBytes = static_cast<size_t>(standInStride) * screenHeight;
  // wl_shm wants stride x height bytes from a buffer's start, last row included: a stand-in right
  // of another reaches that far into the row below the last.
  const size_t standInRegion = standInBytes + static_cast<size_t>(standInStride);
  host.poolSize = roomBytes + 2 * standInRegion;
  if (host.poolSize > static_cast<size_t>(INT32_MAX)) return -1;  // wl_shm sizes are int32
  host.poolFd = memfd_create("hopfall", MFD_CLOEXEC);
  if (host.poolFd < 0 || ftruncate(host.poolFd, static_cast<off_t>(host.poolSize)) != 0) return -1;
  void* memory = mmap(nullptr, host.poolSize, PROT_READ | PROT_WRITE, MAP_SHARED, host.poolFd, 0);
  if (memory == MAP_FAILED) return -1;
  host.poolMemory = static_cast<uint8_t*>(memory);
  host.pool = wl_shm_create_pool(host.shm, host.poolFd, static_cast<int32_t>(host.poolSize));
  const size_t windowOffset =
      static_cast<size_t>(room.top) * roomStride + static_cast<size_t>(room.left) * kBytesPerPixel;
  for (auto& v : host.views) {
    const PlatformRect& r = v->rect;
    SetUpDamageHint(&v->damageHint, v->width, v->height);
    const size_t shared = windowOffset + static_cast<size_t>(r.top) * roomStride +
                          static_cast<size_t>(r.left) * kBytesPerPixel;
    const size_t standIn = roomBytes + static_cast<size_t>(r.top) * standInStride +
                           static_cast<size_t>(r.left) * kBytesPerPixel;
    v->buffers[kSharedBuffer] =
        wl_shm_pool_create_buffer(host.pool, static_cast<int32_t>(shared), v->width, v->height,
                                  roomStride, WL_SHM_FORMAT_XRGB8888);
    v->buffers[kStandInBuffer] =
        wl_shm_pool_create_buffer(host.pool, static_cast<int32_t>(standIn), v->width, v->height,
                                  standInStride, WL_SHM_FORMAT_XRGB8888);
    v->buffers[kSecondStandIn] =
        wl_shm_pool_create_buffer(host.pool, static_cast<int32_t>(standIn + standInRegion),
                                  v->width, v->height, standInStride, WL_SHM_FORMAT_XRGB8888);
    for (int32_t b = 0; b < kFrameBuffers; ++b) {
      v->tags[b] = QueueTag{&host, v->index, static_cast<FrameBuffer>(b)};
      wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(v->buffers[b]), host.frameQueue);
      wl_buffer_add_listener(v->buffers[b], &kBufferListener, &v->tags[b]);
    }
  }
  host.desktop->run.windowRoom = host.poolMemory;
  host.route.windowPixels = host.poolMemory + windowOffset;
  host.route.windowStride = roomStride;
  host.route.standInPixels = host.poolMemory + roomBytes;
  host.route.standInStride = standInStride;
  host.route.standInSecondOffset = standInRegion;
  host.route.copies = true;
  host.route.learned = false;
  host.route.copyCommits = 0;
  host.route.bytesPerPixel = kBytesPerPixel;
  host.route.calls = CompositorCalls{CommitView, WaitForAnswers, &host};
  PlatformRect rects[kMostMonitors];
  for (size_t i = 0; i < host.views.size(); ++i) rects[i] = host.views[i]->rect;
  SetUpFrameRoute(&host.route, rects, static_cast<int32_t>(host.views.size()));
  return 0;
}

}  // namespace waylandhost
