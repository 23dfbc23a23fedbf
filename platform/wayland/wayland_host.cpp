// SPDX-License-Identifier: MIT
// A host of the in-memory platform, as the X11 host is: the saver runs on the in-memory display
// (soft_saver_run.h), whose screen holds every output's buffer side by side (wayland_layout.h) with
// the desktop picture grim took of each; its window's pixels lie in memory shared with the
// compositor, the saver composes its frames there, and each present reaches the compositor through
// the frame route (wayland_frames.h) from the present hook. Input, outputs and toplevels are this
// file's own; stop signals are x11_signals'.
//
// Two threads talk to the compositor. The main thread owns the default event queue: the
// registry, outputs, seats, input and the toplevels' configures. The saver's worker, in the
// present hook, commits frames and waits on a queue of its own for the buffers' releases, the
// frame callbacks and its round trips. Both read the connection with libwayland's
// prepare-read protocol, so neither takes the other's events.
#include "platform/wayland/wayland_host.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/desktop_picture.h"
#include "platform/options/option_table.h"
#include "platform/soft/soft_platform.h"
#include "platform/soft/soft_saver_run.h"
#include "platform/wayland/wayland_frames.h"
#include "platform/wayland/wayland_layout.h"
#include "platform/wayland/wayland_picture.h"
#include "platform/x11/x11_signals.h"
#include "resources/sprite_sheet_data.h"
#include "settings/saver_settings.h"
#include "shell/host_switch.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// The same bounds as on X11: every surface is sized from the screen, which holds every output.
constexpr int64_t kMaxScreenArea = int64_t{8192} * 8192;
// Outputs that come or go, and sizes that change, come in bursts: the run follows them once the
// compositor has been quiet this long.
constexpr int kSettleMs = 150;
constexpr int kBytesPerPixel = 4;  // the saver's 32 bits are wl_shm's XRGB8888

struct WaylandHost;

struct Output {
  WaylandHost* host;
  uint32_t global;
  wl_output* output;
  zxdg_output_v1* xdgOutput;
  std::string name;
  int32_t x, y;  // its place in the compositor's space, in surface units
  int32_t modeWidth, modeHeight;
  int32_t transform;
  int32_t scale;
  bool ready;  // its first done came
  bool gone;
};

// What an event of the worker's queue is about: a view's buffer, or (kSharedBuffer) its frame.
struct QueueTag {
  WaylandHost* host;
  int32_t view;
  FrameBuffer buffer;
};

struct View {
  WaylandHost* host;
  int32_t index;
  QueueTag tags[kFrameBuffers];
  Output* output;  // null: the --window toplevel
  wl_surface* surface;
  wl_surface* surfaceOnQueue;  // the same, making its frame callbacks on the worker's queue
  xdg_surface* xdgSurface;
  xdg_toplevel* toplevel;
  int32_t pendingWidth, pendingHeight;  // the toplevel's last configure
  int32_t configuredWidth, configuredHeight;
  bool configured;
  int32_t scale;
  int32_t width, height;  // its buffers, in real pixels
  PlatformRect rect;      // where they lie on the saver's screen
  // Configured anew while the saver runs: the next present commits the whole view, so the
  // compositor has a commit after the acknowledgement (sway waits for one to show a view).
  std::atomic<bool> recommit;
  wl_buffer* buffers[kFrameBuffers];
};

struct Seat {
  WaylandHost* host;
  uint32_t global;
  wl_seat* seat;
  wl_keyboard* keyboard;
  wl_pointer* pointer;
  View* pointerView;  // the view the pointer is over
};

enum LoopEnd { kLoopStop, kLoopRelayout, kLoopLost };

struct WaylandHost final : FrameCompositor {
  X11Options options;
  bool fullScreen;
  wl_display* display;
  wl_registry* registry;
  wl_compositor* compositor;
  uint32_t compositorVersion;
  wl_shm* shm;
  xdg_wm_base* wmBase;
  zxdg_output_manager_v1* outputManager;
  std::vector<std::unique_ptr<Output>> outputs;
  std::vector<std::unique_ptr<Seat>> seats;
  std::vector<std::unique_ptr<View>> views;

  // The worker's side of the connection.
  wl_event_queue* frameQueue;
  wl_display* displayOnQueue;
  bool syncDone;
  std::atomic<bool> ending;
  std::atomic<bool> broken;
  int wakePipe[2];  // turns readable when the run ends: the worker's waits give up

  // The memory shared with the compositor: the window's pixels with the work surface's room
  // around them, then the stand-ins.
  int poolFd;
  uint8_t* poolMemory;
  size_t poolSize;
  wl_shm_pool* pool;

  SoftSaverRun run;
  FrameRoute route;
  PlatformRect monitors[kMostMonitors];
  std::map<std::string, RgbPicture> pictures;  // each output's, by name, kept across changes
  RgbPicture filePicture;
  bool hasFilePicture;

  // What the main thread's events decided.
  bool endRequested;
  bool layoutChanged;
  std::chrono::steady_clock::time_point changedAt;
  bool running;  // the saver runs: changes are followed from now on
  bool pointerStarted;
  int32_t startX, startY;

  void Commit(int32_t view, FrameBuffer buffer, const DamageList* damage, bool askFrame) override;
  bool Wait(bool (*done)(const FrameRoute& route, int32_t view), int32_t view,
            bool roundTrip) override;
};

void NoteLayoutChange(WaylandHost& host) {
  if (!host.running) return;
  host.layoutChanged = true;
  host.changedAt = std::chrono::steady_clock::now();
}

// --- Outputs ------------------------------------------------------------------------------------

void OnOutputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                      const char*, const char*, int32_t transform) {
  Output& o = *static_cast<Output*>(data);
  if (o.xdgOutput == nullptr) o.x = x, o.y = y;
  o.transform = transform;
}
void OnOutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  Output& o = *static_cast<Output*>(data);
  o.modeWidth = width, o.modeHeight = height;
}
void OnOutputDone(void* data, wl_output*) {
  Output& o = *static_cast<Output*>(data);
  o.ready = true;
  NoteLayoutChange(*o.host);
}
void OnOutputScale(void* data, wl_output*, int32_t factor) {
  static_cast<Output*>(data)->scale = factor;
}
void OnOutputName(void* data, wl_output*, const char* name) {
  static_cast<Output*>(data)->name = name;
}
void OnOutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {OnOutputGeometry, OnOutputMode, OnOutputDone,
                                            OnOutputScale,    OnOutputName, OnOutputDescription};

void OnXdgOutputPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  Output& o = *static_cast<Output*>(data);
  o.x = x, o.y = y;
}
void OnXdgOutputSize(void*, zxdg_output_v1*, int32_t, int32_t) {}
void OnXdgOutputDone(void*, zxdg_output_v1*) {}
void OnXdgOutputName(void* data, zxdg_output_v1*, const char* name) {
  static_cast<Output*>(data)->name = name;
}
void OnXdgOutputDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener = {
    OnXdgOutputPosition, OnXdgOutputSize, OnXdgOutputDone, OnXdgOutputName, OnXdgOutputDescription};

void WatchXdgOutput(WaylandHost& host, Output& o) {
  if (host.outputManager == nullptr || o.xdgOutput != nullptr) return;
  o.xdgOutput = zxdg_output_manager_v1_get_xdg_output(host.outputManager, o.output);
  zxdg_output_v1_add_listener(o.xdgOutput, &kXdgOutputListener, &o);
}

void ForgetOutput(Output& o) {
  if (o.xdgOutput != nullptr) zxdg_output_v1_destroy(o.xdgOutput);
  if (o.output != nullptr) {
    if (wl_output_get_version(o.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
      wl_output_release(o.output);
    } else {
      wl_output_destroy(o.output);
    }
  }
  o.xdgOutput = nullptr;
  o.output = nullptr;
}

// --- Input --------------------------------------------------------------------------------------

void EndRun(WaylandHost& host) {
  host.endRequested = true;
}

View* ViewOfSurface(WaylandHost& host, wl_surface* surface) {
  for (auto& v : host.views) {
    if (v->surface == surface) return v.get();
  }
  return nullptr;
}

// Where the pointer is, in the compositor's space (surface units): the output's place plus the
// place on its surface.
void PointerAt(WaylandHost& host, const View* view, wl_fixed_t sx, wl_fixed_t sy) {
  if (!host.fullScreen || view == nullptr || !host.running) return;
  const int32_t x = static_cast<int32_t>(std::floor(wl_fixed_to_double(sx))) +
                    (view->output != nullptr ? view->output->x : 0);
  const int32_t y = static_cast<int32_t>(std::floor(wl_fixed_to_double(sy))) +
                    (view->output != nullptr ? view->output->y : 0);
  if (!host.pointerStarted) {
    // Travel counts from where the pointer first showed over the saver.
    host.pointerStarted = true;
    host.startX = x, host.startY = y;
    return;
  }
  if (CursorTravelCloses(host.startX, host.startY, x, y)) EndRun(host);
}

void OnPointerEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface,
                    wl_fixed_t sx, wl_fixed_t sy) {
  Seat& seat = *static_cast<Seat*>(data);
  WaylandHost& host = *seat.host;
  seat.pointerView = ViewOfSurface(host, surface);
  if (seat.pointerView == nullptr) return;
  if (host.fullScreen) wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);  // no cursor
  PointerAt(host, seat.pointerView, sx, sy);
}
void OnPointerLeave(void* data, wl_pointer*, uint32_t, wl_surface*) {
  static_cast<Seat*>(data)->pointerView = nullptr;
}
void OnPointerMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t sx, wl_fixed_t sy) {
  Seat& seat = *static_cast<Seat*>(data);
  PointerAt(*seat.host, seat.pointerView, sx, sy);
}
void OnPointerButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t state) {
  WaylandHost& host = *static_cast<Seat*>(data)->host;
  if (host.fullScreen && host.running && state == WL_POINTER_BUTTON_STATE_PRESSED) EndRun(host);
}
// A wheel ends it too, as it does on X11, where it comes as buttons 4 and 5.
void OnPointerAxis(void* data, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {
  WaylandHost& host = *static_cast<Seat*>(data)->host;
  if (host.fullScreen && host.running) EndRun(host);
}
void OnPointerFrame(void*, wl_pointer*) {}
void OnPointerAxisSource(void*, wl_pointer*, uint32_t) {}
void OnPointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void OnPointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
void OnPointerAxisValue120(void*, wl_pointer*, uint32_t, int32_t) {}
const wl_pointer_listener kPointerListener = {
    OnPointerEnter,        OnPointerLeave,       OnPointerMotion,     OnPointerButton,
    OnPointerAxis,         OnPointerFrame,       OnPointerAxisSource, OnPointerAxisStop,
    OnPointerAxisDiscrete, OnPointerAxisValue120};

void OnKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) {
  close(fd);  // keys are told apart by their codes alone
}
void OnKeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void OnKeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void OnKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  WaylandHost& host = *static_cast<Seat*>(data)->host;
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED || !host.running) return;
  // Full screen: any key. In a window: Escape, whatever the keyboard's layout.
  if (host.fullScreen || key == KEY_ESC) EndRun(host);
}
void OnModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OnRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener = {OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                                OnKey,    OnModifiers,     OnRepeatInfo};

void ReleaseKeyboard(Seat& seat) {
  if (seat.keyboard == nullptr) return;
  if (wl_keyboard_get_version(seat.keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
    wl_keyboard_release(seat.keyboard);
  } else {
    wl_keyboard_destroy(seat.keyboard);
  }
  seat.keyboard = nullptr;
}

void ReleasePointer(Seat& seat) {
  if (seat.pointer == nullptr) return;
  if (wl_pointer_get_version(seat.pointer) >= WL_POINTER_RELEASE_SINCE_VERSION) {
    wl_pointer_release(seat.pointer);
  } else {
    wl_pointer_destroy(seat.pointer);
  }
  seat.pointer = nullptr;
  seat.pointerView = nullptr;
}

// Devices come and go (a virtual keyboard made for one key, a mouse plugged in): the seat's
// keyboard and pointer follow its capabilities.
void OnSeatCapabilities(void* data, wl_seat* wlSeat, uint32_t capabilities) {
  Seat& seat = *static_cast<Seat*>(data);
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && seat.keyboard == nullptr) {
    seat.keyboard = wl_seat_get_keyboard(wlSeat);
    wl_keyboard_add_listener(seat.keyboard, &kKeyboardListener, &seat);
  } else if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) == 0) {
    ReleaseKeyboard(seat);
  }
  if ((capabilities & WL_SEAT_CAPABILITY_POINTER) != 0 && seat.pointer == nullptr) {
    seat.pointer = wl_seat_get_pointer(wlSeat);
    wl_pointer_add_listener(seat.pointer, &kPointerListener, &seat);
  } else if ((capabilities & WL_SEAT_CAPABILITY_POINTER) == 0) {
    ReleasePointer(seat);
  }
}
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {OnSeatCapabilities, OnSeatName};

void ForgetSeat(Seat& seat) {
  ReleaseKeyboard(seat);
  ReleasePointer(seat);
  if (seat.seat == nullptr) return;
  if (wl_seat_get_version(seat.seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
    wl_seat_release(seat.seat);
  } else {
    wl_seat_destroy(seat.seat);
  }
  seat.seat = nullptr;
}

// --- Shell and registry -------------------------------------------------------------------------

void OnPing(void*, xdg_wm_base* base, uint32_t serial) {
  xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener kWmBaseListener = {OnPing};

void OnSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
  View& view = *static_cast<View*>(data);
  xdg_surface_ack_configure(surface, serial);
  view.configured = true;
  const bool changed =
      view.pendingWidth != view.configuredWidth || view.pendingHeight != view.configuredHeight;
  view.configuredWidth = view.pendingWidth;
  view.configuredHeight = view.pendingHeight;
  if (view.host->running) view.recommit = true;
  // A full-screen view sized anew: its output changed (a new mode, scale or turn).
  if (changed && view.output != nullptr && view.configuredWidth > 0 &&
      view.configuredWidth * view.scale != view.width)
    NoteLayoutChange(*view.host);
  else if (changed && view.output != nullptr && view.configuredHeight > 0 &&
           view.configuredHeight * view.scale != view.height)
    NoteLayoutChange(*view.host);
}
const xdg_surface_listener kXdgSurfaceListener = {OnSurfaceConfigure};

void OnToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
  View& view = *static_cast<View*>(data);
  view.pendingWidth = width;
  view.pendingHeight = height;
}
void OnToplevelClose(void* data, xdg_toplevel*) {
  EndRun(*static_cast<View*>(data)->host);
}
void OnToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void OnToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose,
                                                 OnToplevelBounds, OnToplevelCapabilities};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
  WaylandHost& host = *static_cast<WaylandHost*>(data);
  auto bind = [&](const wl_interface* what, uint32_t most) {
    return wl_registry_bind(registry, name, what, std::min(version, most));
  };
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    host.compositorVersion = std::min(version, 4u);
    host.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    host.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    host.wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
    xdg_wm_base_add_listener(host.wmBase, &kWmBaseListener, &host);
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
    host.outputManager =
        static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
    for (auto& o : host.outputs) WatchXdgOutput(host, *o);
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    auto o = std::make_unique<Output>();
    o->host = &host;
    o->global = name;
    o->scale = 1;
    o->output = static_cast<wl_output*>(bind(&wl_output_interface, 4));
    wl_output_add_listener(o->output, &kOutputListener, o.get());
    WatchXdgOutput(host, *o);
    host.outputs.push_back(std::move(o));
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0) {
    auto s = std::make_unique<Seat>();
    s->host = &host;
    s->global = name;
    s->seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    wl_seat_add_listener(s->seat, &kSeatListener, s.get());
    host.seats.push_back(std::move(s));
  }
}

void OnGlobalRemove(void* data, wl_registry*, uint32_t name) {
  WaylandHost& host = *static_cast<WaylandHost*>(data);
  for (auto& o : host.outputs) {
    if (o->global == name && !o->gone) {
      o->gone = true;
      NoteLayoutChange(host);
    }
  }
  for (auto& s : host.seats) {
    if (s->global == name) ForgetSeat(*s);
  }
}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// --- The worker's queue -------------------------------------------------------------------------

void OnBufferRelease(void* data, wl_buffer*) {
  const QueueTag& tag = *static_cast<QueueTag*>(data);
  NoteBufferReleased(&tag.host->route, tag.view, tag.buffer);
}
const wl_buffer_listener kBufferListener = {OnBufferRelease};

void OnFrameDone(void* data, wl_callback* callback, uint32_t) {
  wl_callback_destroy(callback);
  const QueueTag& tag = *static_cast<QueueTag*>(data);
  NoteFrameDone(&tag.host->route, tag.view);
}
const wl_callback_listener kFrameListener = {OnFrameDone};

void OnSyncDone(void* data, wl_callback* callback, uint32_t) {
  wl_callback_destroy(callback);
  *static_cast<bool*>(data) = true;
}
const wl_callback_listener kSyncListener = {OnSyncDone};

void WaylandHost::Commit(int32_t index, FrameBuffer buffer, const DamageList* damage,
                         bool askFrame) {
  View& v = *views[static_cast<size_t>(index)];
  wl_surface_attach(v.surface, v.buffers[buffer], 0, 0);
  if (damage != nullptr) {
    if (compositorVersion >= 4) {
      if (damage->whole) {
        wl_surface_damage_buffer(v.surface, 0, 0, INT32_MAX, INT32_MAX);
      } else {
        for (const PlatformRect& r : damage->rects)
          wl_surface_damage_buffer(v.surface, r.left, r.top, r.right - r.left, r.bottom - r.top);
      }
    } else {
      // Surface units, each rectangle grown to whole units.
      const int32_t s = v.scale;
      if (damage->whole) {
        wl_surface_damage(v.surface, 0, 0, INT32_MAX, INT32_MAX);
      } else {
        for (const PlatformRect& r : damage->rects) {
          const int32_t left = r.left / s, top = r.top / s;
          wl_surface_damage(v.surface, left, top, (r.right + s - 1) / s - left,
                            (r.bottom + s - 1) / s - top);
        }
      }
    }
  }
  if (askFrame) {
    wl_callback* callback = wl_surface_frame(v.surfaceOnQueue);
    wl_callback_add_listener(callback, &kFrameListener, &v.tags[kSharedBuffer]);
  }
  wl_surface_commit(v.surface);
}

// Dispatches the worker's queue until ready() holds. false when the run is ending or the
// connection is gone.
template <typename Ready>
bool WaitOnQueue(WaylandHost& host, Ready ready) {
  bool flushed = true;
  for (;;) {
    if (wl_display_dispatch_queue_pending(host.display, host.frameQueue) < 0) {
      host.broken = true;
      return false;
    }
    if (ready()) return true;
    if (host.ending || host.broken) return false;
    if (wl_display_prepare_read_queue(host.display, host.frameQueue) != 0) continue;
    if (wl_display_flush(host.display) < 0) {
      if (errno != EAGAIN) {
        wl_display_cancel_read(host.display);
        host.broken = true;
        return false;
      }
      flushed = false;  // the socket is full: wait until it takes more too
    } else {
      flushed = true;
    }
    pollfd fds[2] = {
        {wl_display_get_fd(host.display), static_cast<short>(POLLIN | (flushed ? 0 : POLLOUT)), 0},
        {host.wakePipe[0], POLLIN, 0}};
    const int ready_count = poll(fds, 2, -1);
    if (ready_count < 0 && errno != EINTR) {
      wl_display_cancel_read(host.display);
      host.broken = true;
      return false;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      wl_display_cancel_read(host.display);
      return false;
    }
    if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      if (wl_display_read_events(host.display) < 0) {
        host.broken = true;
        return false;
      }
    } else {
      wl_display_cancel_read(host.display);
    }
  }
}

bool WaylandHost::Wait(bool (*done)(const FrameRoute& route, int32_t view), int32_t view,
                       bool roundTrip) {
  syncDone = false;
  wl_callback* sync = nullptr;
  if (roundTrip) {
    sync = wl_display_sync(displayOnQueue);
    wl_callback_add_listener(sync, &kSyncListener, &syncDone);
  }
  const bool ok = WaitOnQueue(*this, [&] { return done(route, view) || (roundTrip && syncDone); });
  if (sync != nullptr && !syncDone) wl_callback_destroy(sync);  // its answer is not wanted now
  return ok;
}

// On the worker, right after a present: the window's pixels in shared memory hold the frame.
void PresentToWayland(void* context, const SoftPresent& present) {
  WaylandHost& host = *static_cast<WaylandHost*>(context);
  if (present.window != host.run.window || host.ending || host.broken) return;
  for (auto& v : host.views) {
    if (v->recommit.exchange(false))
      host.route.views[static_cast<size_t>(v->index)].unshown.whole = true;
  }
  PresentThroughRoute(&host.route, present.rects, present.count);
  if (wl_display_flush(host.display) < 0 && errno != EAGAIN) host.broken = true;
}

// --- Views, buffers, pictures -------------------------------------------------------------------

View* MakeView(WaylandHost& host, Output* output) {
  auto v = std::make_unique<View>();
  View& view = *v;
  view.host = &host;
  view.index = static_cast<int32_t>(host.views.size());
  view.output = output;
  view.scale = output != nullptr ? std::max(output->scale, 1) : 1;
  view.surface = wl_compositor_create_surface(host.compositor);
  view.surfaceOnQueue = static_cast<wl_surface*>(wl_proxy_create_wrapper(view.surface));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(view.surfaceOnQueue), host.frameQueue);
  view.xdgSurface = xdg_wm_base_get_xdg_surface(host.wmBase, view.surface);
  xdg_surface_add_listener(view.xdgSurface, &kXdgSurfaceListener, &view);
  view.toplevel = xdg_surface_get_toplevel(view.xdgSurface);
  xdg_toplevel_add_listener(view.toplevel, &kToplevelListener, &view);
  xdg_toplevel_set_app_id(view.toplevel, "hopfall");
  xdg_toplevel_set_title(view.toplevel, "Hopfall");
  if (output != nullptr) {
    xdg_toplevel_set_fullscreen(view.toplevel, output->output);
  } else {
    // A fixed size: tiling compositors float such a window rather than stretch it.
    xdg_toplevel_set_min_size(view.toplevel, host.options.windowWidth, host.options.windowHeight);
    xdg_toplevel_set_max_size(view.toplevel, host.options.windowWidth, host.options.windowHeight);
  }
  wl_surface_commit(view.surface);
  host.views.push_back(std::move(v));
  return &view;
}

void DestroyViews(WaylandHost& host, std::vector<std::unique_ptr<View>>* views) {
  for (auto& s : host.seats) {
    for (auto& v : *views) {
      if (s->pointerView == v.get()) s->pointerView = nullptr;
    }
  }
  for (auto& v : *views) {
    for (wl_buffer*& b : v->buffers) {
      if (b != nullptr) wl_buffer_destroy(b);
      b = nullptr;
    }
    xdg_toplevel_destroy(v->toplevel);
    xdg_surface_destroy(v->xdgSurface);
    wl_proxy_wrapper_destroy(v->surfaceOnQueue);
    wl_surface_destroy(v->surface);
  }
  views->clear();
}

void DestroyPool(WaylandHost& host) {
  if (host.pool != nullptr) wl_shm_pool_destroy(host.pool);
  if (host.poolMemory != nullptr) munmap(host.poolMemory, host.poolSize);
  if (host.poolFd >= 0) close(host.poolFd);
  host.pool = nullptr;
  host.poolMemory = nullptr;
  host.poolFd = -1;
}

// The outputs the saver covers, the first one first; empty when the named one is missing.
std::vector<Output*> ChosenOutputs(WaylandHost& host, bool namedMustExist) {
  std::vector<Output*> usable;
  std::vector<std::string> names;
  for (auto& o : host.outputs) {
    if (o->gone || !o->ready || o->output == nullptr) continue;
    usable.push_back(o.get());
    names.push_back(o->name);
  }
  int32_t first = ChooseFirstOutput(names, host.options.outputName);
  if (first < 0 && !namedMustExist) first = 0;
  std::vector<Output*> chosen;
  if (first < 0 || usable.empty()) return chosen;
  for (int32_t i : OutputOrder(static_cast<int32_t>(usable.size()), first)) {
    chosen.push_back(usable[static_cast<size_t>(i)]);
    if (static_cast<int32_t>(chosen.size()) == kMostMonitors) break;
  }
  return chosen;
}

std::string OutputNames(WaylandHost& host) {
  std::string names;
  for (auto& o : host.outputs) {
    if (o->gone || !o->ready) continue;
    if (!names.empty()) names += ", ";
    names += QuotedValue(o->name);
  }
  return names.empty() ? "none" : names;
}

// Round trips until every view had its first configure. false when the connection failed.
bool AwaitConfigures(WaylandHost& host) {
  for (int tries = 0; tries < 50; ++tries) {
    bool all = true;
    for (auto& v : host.views) all = all && v->configured;
    if (all) return true;
    if (wl_display_roundtrip(host.display) < 0) return false;
  }
  return true;  // a compositor that never configures: go on with the sizes we have
}

// The picture of the view's output, from the file, the cache or grim.
const RgbPicture* PictureFor(WaylandHost& host, const Output* output) {
  if (host.options.overrides.ptnNum == kBackgroundBlack) return nullptr;
  if (host.hasFilePicture) return &host.filePicture;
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
  host.run.windowRoom = host.poolMemory;
  host.route.windowPixels = host.poolMemory + windowOffset;
  host.route.windowStride = roomStride;
  host.route.standInPixels = host.poolMemory + roomBytes;
  host.route.standInStride = standInStride;
  host.route.standInSecondOffset = standInRegion;
  host.route.copies = true;
  host.route.learned = false;
  host.route.copyCommits = 0;
  host.route.bytesPerPixel = kBytesPerPixel;
  host.route.compositor = &host;
  PlatformRect rects[kMostMonitors];
  for (size_t i = 0; i < host.views.size(); ++i) rects[i] = host.views[i]->rect;
  SetUpFrameRoute(&host.route, rects, static_cast<int32_t>(host.views.size()));
  return 0;
}

// The views for this layout of the outputs (or the one window), configured, sized, laid out on
// the in-memory display with their pictures, and their buffers made. Views of an earlier layout
// stay on screen until the new ones have their pictures (grim must not see a desktop without
// them, nor them in it): then they go.
int BuildRun(WaylandHost& host, bool first) {
  std::vector<std::unique_ptr<View>> old;
  old.swap(host.views);
  std::vector<Output*> outputs;
  if (host.fullScreen) {
    outputs = ChosenOutputs(host, first);
    if (outputs.empty()) {
      DestroyViews(host, &old);
      if (!host.options.outputName.empty() && first) {
        std::fprintf(stderr, "hopfall: there is no output %s (the compositor has %s)\n",
                     QuotedValue(host.options.outputName).c_str(), OutputNames(host).c_str());
      } else {
        std::fprintf(stderr, "hopfall: the Wayland compositor has no outputs\n");
      }
      return kExitNoDisplay;
    }
    for (Output* o : outputs) MakeView(host, o);
  } else {
    MakeView(host, nullptr);
  }
  if (!AwaitConfigures(host)) {
    DestroyViews(host, &old);
    return -1;  // the connection went
  }
  int32_t widths[kMostMonitors], heights[kMostMonitors];
  for (auto& v : host.views) {
    if (v->output != nullptr) {
      FullScreenBufferSize(v->configuredWidth, v->configuredHeight, v->scale, v->output->modeWidth,
                           v->output->modeHeight, v->output->transform, &v->width, &v->height);
    } else {
      v->width = host.options.windowWidth;
      v->height = host.options.windowHeight;
    }
    widths[v->index] = v->width;
    heights[v->index] = v->height;
  }
  int32_t screenWidth = 0, screenHeight = 0;
  if (LayOutOutputs(widths, heights, static_cast<int32_t>(host.views.size()), kMaxWindowSide,
                    kMaxScreenArea, host.monitors, &screenWidth, &screenHeight) != 0) {
    DestroyViews(host, &old);
    std::fprintf(stderr,
                 "hopfall: the outputs are larger than the saver takes side by side (at most "
                 "8192x8192 pixels in area, sides up to %d)\n",
                 kMaxWindowSide);
    return kExitUsage;
  }
  for (auto& v : host.views) v->rect = host.monitors[v->index];

  // The pictures, before the display is made: grim runs here.
  std::vector<const RgbPicture*> pictures;
  RgbPicture middle;
  for (auto& v : host.views) {
    const Output* source = v->output;
    if (source == nullptr) {
      std::vector<Output*> firstOutputs = ChosenOutputs(host, false);
      if (!firstOutputs.empty()) source = firstOutputs[0];
    }
    const RgbPicture* picture = PictureFor(host, source);
    if (picture != nullptr && v->output == nullptr && !host.hasFilePicture) {
      middle = MiddleOfPicture(*picture, v->width, v->height);
      picture = &middle;
    }
    pictures.push_back(picture);
  }
  DestroyViews(host, &old);
  // Outputs that went are forgotten once no view names them.
  for (auto it = host.outputs.begin(); it != host.outputs.end();) {
    if ((*it)->gone) {
      ForgetOutput(**it);
      it = host.outputs.erase(it);
    } else {
      ++it;
    }
  }

  host.run.screenWidth = screenWidth;
  host.run.screenHeight = screenHeight;
  host.run.bitsPerPixel = 32;
  host.run.monitors = host.monitors;
  host.run.monitorCount = host.fullScreen ? static_cast<int32_t>(host.views.size()) : 0;
  OpenSoftDisplay(host.run);
  for (size_t i = 0; i < host.views.size(); ++i) {
    if (pictures[i] != nullptr) PutPictureAt(*pictures[i], host.views[i]->rect);
    // An output scaled by N is N x 96 DPI to the saver: its sprites are N times larger, as on
    // X11 and Windows at that scale.
    const int32_t dpi = 96 * std::max(host.views[i]->scale, 1);
    if (host.fullScreen) {
      SoftSetMonitorDpi(static_cast<int32_t>(i), dpi);
    } else {
      SoftSetDisplayDpi(dpi);
    }
  }
  if (MakeBuffers(host, screenWidth, screenHeight) != 0) {
    std::fprintf(stderr, "hopfall: cannot share %dx%d pixels with the Wayland compositor\n",
                 screenWidth, screenHeight);
    return kExitNoDisplay;
  }
  return kExitDone;
}

// --- The run ------------------------------------------------------------------------------------

LoopEnd RunEventLoop(WaylandHost& host) {
  for (;;) {
    if (wl_display_dispatch_pending(host.display) < 0) return kLoopLost;
    if (host.endRequested) return kLoopStop;
    int timeout = -1;
    if (host.layoutChanged) {
      const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - host.changedAt)
                             .count();
      if (quiet >= kSettleMs) return kLoopRelayout;
      timeout = static_cast<int>(kSettleMs - quiet);
    }
    if (host.broken) return kLoopLost;
    if (wl_display_prepare_read(host.display) != 0) continue;
    const bool flushed = wl_display_flush(host.display) >= 0;
    if (!flushed && errno != EAGAIN) {
      wl_display_cancel_read(host.display);
      return kLoopLost;
    }
    pollfd fds[2] = {
        {wl_display_get_fd(host.display), static_cast<short>(POLLIN | (flushed ? 0 : POLLOUT)), 0},
        {StopSignalFd(), POLLIN, 0}};
    const int ready = poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) {
      wl_display_cancel_read(host.display);
      return kLoopLost;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      wl_display_cancel_read(host.display);
      return kLoopStop;  // SIGTERM, SIGINT or SIGHUP
    }
    if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      if (wl_display_read_events(host.display) < 0) return kLoopLost;
    } else {
      wl_display_cancel_read(host.display);
    }
  }
}

// Everything the saver's worker may touch stays until it has been joined.
void EndSaver(WaylandHost& host) {
  host.ending = true;
  const char byte = 'e';
  (void)!write(host.wakePipe[1], &byte, 1);
  FinishSoftSaverRun(host.run);
  host.running = false;
}

int LostConnection(WaylandHost& host) {
  const int error = wl_display_get_error(host.display);
  if (error == EPROTO) {
    const wl_interface* what = nullptr;
    uint32_t id = 0;
    const uint32_t code = wl_display_get_protocol_error(host.display, &what, &id);
    std::fprintf(stderr, "hopfall: the Wayland compositor ended the connection (error %u on %s)\n",
                 code, what != nullptr ? what->name : "the display");
  } else {
    std::fprintf(stderr, "hopfall: lost the connection to the Wayland compositor\n");
  }
  return kExitNoDisplay;
}

int RunSaver(WaylandHost& host) {
  host.registry = wl_display_get_registry(host.display);
  wl_registry_add_listener(host.registry, &kRegistryListener, &host);
  // The globals, then what the outputs and seats tell of themselves.
  if (wl_display_roundtrip(host.display) < 0 || wl_display_roundtrip(host.display) < 0)
    return LostConnection(host);
  if (host.compositor == nullptr || host.shm == nullptr || host.wmBase == nullptr) {
    std::fprintf(stderr, "hopfall: the Wayland compositor offers no %s\n",
                 host.compositor == nullptr ? "wl_compositor"
                 : host.shm == nullptr      ? "wl_shm"
                                            : "xdg_wm_base (xdg-shell)");
    return kExitNoDisplay;
  }
  host.frameQueue = wl_display_create_queue(host.display);
  host.displayOnQueue = static_cast<wl_display*>(wl_proxy_create_wrapper(host.display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(host.displayOnQueue), host.frameQueue);

  for (bool first = true;; first = false) {
    const int built = BuildRun(host, first);
    if (built < 0 || wl_display_get_error(host.display) != 0) return LostConnection(host);
    if (built != kExitDone) return built;
    host.layoutChanged = false;
    host.ending = false;
    host.broken = false;
    if (pipe2(host.wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return kExitNoDisplay;

    host.run.commandLine = "hopfall /s";  // never the preview, whatever our path holds
    host.run.sprites = BuiltInSpriteSheet(&host.run.spritesLength);
    host.run.virtualClock = false;
    host.run.presentHook = PresentToWayland;
    host.run.presentContext = &host;
    host.run.settingOverrides = &host.options.overrides;
    int status = kExitDone;
    LoopEnd end = kLoopStop;
    if (OpenSoftSaverWindow(&host.run) != 0) {
      status = kExitNoDisplay;
    } else {
      // The picture on every view from the moment it shows.
      for (auto& v : host.views) wl_surface_set_buffer_scale(v->surface, v->scale);
      ShowFirstPicture(&host.route);
      wl_display_flush(host.display);
      host.running = true;
      // The saver destroys its window at once when its worker cannot start.
      end = CreateSoftSaver(host.run) == 1 ? RunEventLoop(host) : kLoopStop;
    }
    EndSaver(host);
    close(host.wakePipe[0]);
    close(host.wakePipe[1]);
    host.wakePipe[0] = host.wakePipe[1] = -1;
    if (end == kLoopLost || wl_display_get_error(host.display) != 0) return LostConnection(host);
    if (end != kLoopRelayout || status != kExitDone) {
      DestroyViews(host, &host.views);
      DestroyPool(host);
      return status;
    }
    // The old views stay up while the new ones are made; their memory goes now.
    DestroyPool(host);
  }
}

void ReleaseWayland(WaylandHost& host) {
  DestroyViews(host, &host.views);
  DestroyPool(host);
  for (auto& s : host.seats) ForgetSeat(*s);
  for (auto& o : host.outputs) ForgetOutput(*o);
  if (host.outputManager != nullptr) zxdg_output_manager_v1_destroy(host.outputManager);
  if (host.wmBase != nullptr) xdg_wm_base_destroy(host.wmBase);
  if (host.shm != nullptr) wl_shm_destroy(host.shm);
  if (host.compositor != nullptr) wl_compositor_destroy(host.compositor);
  if (host.registry != nullptr) wl_registry_destroy(host.registry);
  if (host.displayOnQueue != nullptr) wl_proxy_wrapper_destroy(host.displayOnQueue);
  if (host.frameQueue != nullptr) wl_event_queue_destroy(host.frameQueue);
  wl_display_flush(host.display);
  wl_display_disconnect(host.display);
}

}  // namespace

wl_display* ConnectToWayland() {
  return wl_display_connect(nullptr);
}

int RunWaylandSaver(const X11Options& options, wl_display* display) {
  // This run's host, for as long as it lasts.
  auto host = std::make_unique<WaylandHost>();
  host->options = options;
  host->fullScreen = options.mode != kX11Window;
  host->display = display;
  host->poolFd = -1;
  host->wakePipe[0] = host->wakePipe[1] = -1;
  host->run = SoftSaverRun{};
  if (!options.desktopFile.empty() && options.overrides.ptnNum != kBackgroundBlack) {
    std::string error;
    if (LoadPictureFile(options.desktopFile, &host->filePicture, &error) != 0) {
      std::fprintf(stderr, "hopfall: --desktop %s: %s\n", QuotedValue(options.desktopFile).c_str(),
                   error.c_str());
      wl_display_disconnect(display);
      return kExitUsage;
    }
    host->hasFilePicture = true;
  }
  const int status = RunSaver(*host);
  ReleaseWayland(*host);
  SoftResetPlatform();
  return status;
}
