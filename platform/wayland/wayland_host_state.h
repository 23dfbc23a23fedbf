// SPDX-License-Identifier: MIT
// The Wayland host's records and what its files call of each other: wayland_registry.cpp (the
// globals and outputs), wayland_input.cpp (seats, keyboard, pointer), wayland_views.cpp (surfaces
// and toplevels), wayland_buffers.cpp (the shared memory, the buffers, the pictures on the
// screen), wayland_queue.cpp (the worker's queue: commits, waits, presents), wayland_overlay.cpp
// (-fps), wayland_host.cpp (the DisplayHost the desktop layer drives). Only these files include it.
#pragma once

#include <wayland-client.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/desktop_host.h"
#include "platform/wayland/wayland_damage.h"
#include "platform/wayland/wayland_frames.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace waylandhost {

// The same bounds as on X11: every surface is sized from the screen, which holds every output.
constexpr int64_t kMaxScreenArea = int64_t{8192} * 8192;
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
  // An output's view is a layer surface where the compositor offers the layer shell, else a
  // full-screen toplevel; the --window view is a toplevel.
  zwlr_layer_surface_v1* layerSurface;
  xdg_surface* xdgSurface;
  xdg_toplevel* toplevel;
  zxdg_toplevel_decoration_v1* decoration;
  // A blank view on a layer surface: its one black pixel stretched over the surface (a layer
  // surface gets no black around a small buffer, as a full-screen toplevel does). Null otherwise.
  wp_viewport* viewport;
  int32_t pendingWidth, pendingHeight;  // the last configure's
  int32_t configuredWidth, configuredHeight;
  bool configured;
  int32_t scale;
  int32_t width, height;  // its buffers, in real pixels
  PlatformRect rect;      // where they lie on the saver's screen
  DamageHint damageHint;  // what a commit tells of the damage (the worker's)
  // Configured anew while the saver runs: the next present commits the whole view, so the
  // compositor has a commit after the acknowledgement (sway waits for one to show a view).
  std::atomic<bool> recommit;
  bool calledBack;  // its first frame callback came (the worker's)
  wl_buffer* buffers[kFrameBuffers];
  // An output the saver cannot cover beside the others (past its limits while it runs): one
  // black pixel, which the compositor shows full screen with black around it. Not one of the
  // saver's monitors, never committed by the worker.
  bool blank;
  // The frame callback asked for and not yet answered (the worker's, while the saver runs): its
  // data points into this view, so it goes with the view, never left for a later dispatch.
  wl_callback* frame;
};

struct Seat {
  WaylandHost* host;
  uint32_t global;
  wl_seat* seat;
  wl_keyboard* keyboard;
  wl_pointer* pointer;
  View* pointerView;  // the view the pointer is over
};

// -fps: a surface of its own above the first view's (a subsurface), so the lettering never enters
// the saver's pixels; two buffers taken in turn, each rewritten once a second at most.
struct WaylandOverlay {
  wl_surface* surface;
  wl_subsurface* subsurface;
  int fd;
  uint8_t* memory;
  size_t size;
  wl_shm_pool* pool;
  wl_buffer* buffers[2];
  int32_t next;
  int32_t width, height;  // the picture's, in real pixels
  int32_t scale;          // its buffers' scale
};

struct WaylandHost {
  DesktopRun* desktop;  // the options, the settings, the run; the desktop layer's
  bool fullScreen;
  wl_display* display;
  wl_registry* registry;
  wl_compositor* compositor;
  uint32_t compositorVersion;
  wl_shm* shm;
  xdg_wm_base* wmBase;
  zwlr_layer_shell_v1* layerShell;                // null: none offered (weston, GNOME)
  zxdg_decoration_manager_v1* decorationManager;  // null: none offered
  wp_viewporter* viewporter;                      // null: none offered
  zxdg_output_manager_v1* outputManager;
  wl_subcompositor* subcompositor;  // for the -fps overlay; null: none offered
  std::vector<std::unique_ptr<Output>> outputs;
  std::vector<std::unique_ptr<Seat>> seats;
  std::vector<std::unique_ptr<View>> views;
  std::vector<std::unique_ptr<View>> blanks;  // outputs kept black (View::blank)
  // Their one black pixel, in memory of its own; made when first needed.
  int blankFd;
  wl_shm_pool* blankPool;
  wl_buffer* blankBuffer;
  bool saidTooLarge;  // the one line about outputs past the limits has been written

  // The worker's side of the connection.
  wl_event_queue* frameQueue;
  wl_display* displayOnQueue;
  bool syncDone;
  std::atomic<bool> ending;
  std::atomic<bool> broken;

  // The memory shared with the compositor: the window's pixels with the work surface's room
  // around them, then the stand-ins.
  int poolFd;
  uint8_t* poolMemory;
  size_t poolSize;
  wl_shm_pool* pool;

  FrameRoute route;
  PlatformRect monitors[kMostMonitors];
  std::map<std::string, RgbPicture> pictures;  // each output's, by name, kept across changes
  WaylandOverlay overlay;                      // -fps

  // What the main thread's events decided.
  bool endRequested;
  bool pointerStarted;
  int32_t startX, startY;
};

// A proxy that has a release request from version `since` on: released where the compositor's
// version has it, so the compositor forgets it too, else destroyed (the older protocol's only way).
template <typename Proxy>
void ReleaseOrDestroy(Proxy*& proxy, uint32_t since, void (*release)(Proxy*),
                      void (*destroy)(Proxy*)) {
  if (proxy == nullptr) return;
  if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(proxy)) >= since) {
    release(proxy);
  } else {
    destroy(proxy);
  }
  proxy = nullptr;
}

// wayland_registry.cpp
extern const wl_registry_listener kRegistryListener;
void ForgetOutput(Output& o);

// wayland_input.cpp
void ForgetSeat(Seat& seat);
extern const wl_seat_listener kSeatListener;

// wayland_views.cpp
View* MakeView(WaylandHost& host, Output* output);
void DestroyViews(WaylandHost& host, std::vector<std::unique_ptr<View>>* views);
std::vector<Output*> ChosenOutputs(WaylandHost& host, bool namedMustExist);
std::string OutputNames(WaylandHost& host);
int AwaitConfigures(WaylandHost& host);
extern const xdg_wm_base_listener kWmBaseListener;

// wayland_buffers.cpp
int MakeBuffers(WaylandHost& host, int32_t screenWidth, int32_t screenHeight);
void DestroyPool(WaylandHost& host);
// The view made black: its one black pixel attached and committed (after each configure too).
void ShowBlank(WaylandHost& host, View& view);
void DestroyBlankBuffer(WaylandHost& host);
const RgbPicture* PictureFor(WaylandHost& host, const Output* output);
void PutPictureAt(const RgbPicture& picture, const PlatformRect& rect);

// wayland_queue.cpp
extern const wl_buffer_listener kBufferListener;
// The frame route's calls (CompositorCalls), with the host as their context.
void CommitView(void* context, int32_t view, FrameBuffer buffer, const DamageList* damage,
                bool askFrame);
bool WaitForAnswers(void* context, bool (*done)(const FrameRoute& route, int32_t view),
                    int32_t view, bool roundTrip);
void PresentToWayland(void* context, const SoftPresent& present);

// wayland_host.cpp
enum RoundTrip : int { kAnswered = 0, kConnectionLost = -1, kNoAnswer = -2, kStopped = -3 };
// A round trip on the main thread's queue, given up at `deadline` or at once on a stop signal
// (libwayland's own waits for ever): a RoundTrip. Only where no worker reads that queue.
int RoundTripBy(wl_display* display, std::chrono::steady_clock::time_point deadline);
int RoundTripWithin(wl_display* display, int limitMs);

// wayland_overlay.cpp
void MakeOverlay(WaylandHost& host);
void ShowWaylandOverlay(void* context, const FpsPicture& picture);
void DestroyOverlay(WaylandHost& host);

}  // namespace waylandhost
