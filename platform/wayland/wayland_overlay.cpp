// SPDX-License-Identifier: MIT
// -fps on Wayland: the lettering on a subsurface of the first view, in its bottom left corner, so
// the saver's pixels (which the compositor reads straight from shared memory) never hold it. Made
// on the main thread with the run's views; rewritten from the worker once a second, in the
// buffer not shown last. The subsurface is desynchronised: its commit shows its new picture with
// its own damage, whatever the view's frames damage (a synchronised one waits for the view's next
// commit, where sway 1.7 repaints only the view's damage and leaves the old lettering around it).
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/wayland/wayland_host_state.h"

namespace waylandhost {

void MakeOverlay(WaylandHost& host) {
  WaylandOverlay& o = host.overlay;
  if (host.subcompositor == nullptr || host.views.empty()) return;  // the run goes on without
  const View& view = *host.views[0];
  // The picture's size depends on the font's scale alone (fps_overlay.h).
  const FpsPicture sample = DrawFpsPicture(kFpsWaiting, host.desktop->fpsFontScale);
  o.width = sample.width;
  o.height = sample.height;
  // A buffer's size must be a whole number of its scale's units.
  o.scale = o.width % view.scale == 0 && o.height % view.scale == 0 ? view.scale : 1;
  const size_t bytes = static_cast<size_t>(o.width) * o.height * kBytesPerPixel;
  o.size = 2 * bytes;
  o.fd = memfd_create("hopfall-fps", MFD_CLOEXEC);
  if (o.fd < 0 || ftruncate(o.fd, static_cast<off_t>(o.size)) != 0) {
    DestroyOverlay(host);
    return;
  }
  void* memory = mmap(nullptr, o.size, PROT_READ | PROT_WRITE, MAP_SHARED, o.fd, 0);
  if (memory == MAP_FAILED) {
    DestroyOverlay(host);
    return;
  }
  o.memory = static_cast<uint8_t*>(memory);
  o.pool = wl_shm_create_pool(host.shm, o.fd, static_cast<int32_t>(o.size));
  for (int32_t b = 0; b < 2; ++b) {
    o.buffers[b] =
        wl_shm_pool_create_buffer(o.pool, static_cast<int32_t>(b * bytes), o.width, o.height,
                                  o.width * kBytesPerPixel, WL_SHM_FORMAT_XRGB8888);
  }
  o.next = 0;
  o.surface = wl_compositor_create_surface(host.compositor);
  // Input goes through to the view under it, as if the lettering were not there.
  wl_region* none = wl_compositor_create_region(host.compositor);
  wl_surface_set_input_region(o.surface, none);
  wl_region_destroy(none);
  wl_surface_set_buffer_scale(o.surface, o.scale);
  o.subsurface = wl_subcompositor_get_subsurface(host.subcompositor, o.surface, view.surface);
  // 10 pixels in from the bottom left corner, where X11 and xscreensaver put it; surface units.
  const int32_t s = view.scale;
  wl_subsurface_set_position(o.subsurface, 10 / s, (view.height - 10 - o.height) / s);
  wl_subsurface_place_above(o.subsurface, view.surface);
  wl_subsurface_set_desync(o.subsurface);
}

void ShowWaylandOverlay(void* context, const FpsPicture& picture) {
  WaylandHost& host = *static_cast<WaylandHost*>(context);
  WaylandOverlay& o = host.overlay;
  if (o.subsurface == nullptr || host.ending || host.broken || picture.width != o.width ||
      picture.height != o.height)
    return;
  const size_t bytes = static_cast<size_t>(o.width) * o.height * kBytesPerPixel;
  // The picture's rows are the saver's B, G, R, x: wl_shm's XRGB8888 in memory.
  std::memcpy(o.memory + o.next * bytes, picture.pixels.data(), bytes);
  wl_surface_attach(o.surface, o.buffers[o.next], 0, 0);
  wl_surface_damage(o.surface, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(o.surface);
  o.next = 1 - o.next;
}

void DestroyOverlay(WaylandHost& host) {
  WaylandOverlay& o = host.overlay;
  if (o.subsurface != nullptr) wl_subsurface_destroy(o.subsurface);
  if (o.surface != nullptr) wl_surface_destroy(o.surface);
  for (wl_buffer*& b : o.buffers) {
    if (b != nullptr) wl_buffer_destroy(b);
    b = nullptr;
  }
  if (o.pool != nullptr) wl_shm_pool_destroy(o.pool);
  if (o.memory != nullptr) munmap(o.memory, o.size);
  if (o.fd >= 0) close(o.fd);
  o = WaylandOverlay{};
  o.fd = -1;
}

}  // namespace waylandhost
