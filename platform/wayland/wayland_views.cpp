// SPDX-License-Identifier: MIT
// The Wayland host's views, on the main thread: a surface per output, a layer surface above
// everything where the layer shell is offered, else an xdg_toplevel made full screen on it, or the
// one --window toplevel; their configures, and the outputs they cover.
//
// Called from wayland_host.cpp on the main thread: BuildRun (ChosenOutputs, MakeView,
// AwaitConfigures), AfterRun and Release (DestroyViews); the configures come as the default queue
// is dispatched, and a view configured anew while the saver runs is committed whole by the
// worker's next present (its recommit flag, the one field both threads touch).
#include "platform/options/option_table.h"
#include "platform/wayland/wayland_host.h"
#include "platform/wayland/wayland_host_state.h"
#include "platform/wayland/wayland_layout.h"

namespace waylandhost {

namespace {

// A configure acknowledged, of the size last given (pendingWidth, pendingHeight).
void ViewConfigured(View& view) {
  view.configured = true;
  const bool changed =
      view.pendingWidth != view.configuredWidth || view.pendingHeight != view.configuredHeight;
  view.configuredWidth = view.pendingWidth;
  view.configuredHeight = view.pendingHeight;
  if (view.blank) ShowBlank(*view.host, view);  // the acknowledgement wants a commit
  if (view.host->desktop->running) view.recommit = true;
  // A full-screen view sized anew: its output changed (a new mode, scale or turn).
  if (changed && view.output != nullptr && view.configuredWidth > 0 &&
      int64_t{view.configuredWidth} * view.scale != view.width)
    NoteDisplayChange(view.host->desktop);
  else if (changed && view.output != nullptr && view.configuredHeight > 0 &&
           int64_t{view.configuredHeight} * view.scale != view.height)
    NoteDisplayChange(view.host->desktop);
}

void OnSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
  View& view = *static_cast<View*>(data);
  xdg_surface_ack_configure(surface, serial);
  ViewConfigured(view);
}
const xdg_surface_listener kXdgSurfaceListener = {OnSurfaceConfigure};

void OnLayerConfigure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t width,
                      uint32_t height) {
  View& view = *static_cast<View*>(data);
  zwlr_layer_surface_v1_ack_configure(surface, serial);
  view.pendingWidth = static_cast<int32_t>(std::min<uint32_t>(width, INT32_MAX));
  view.pendingHeight = static_cast<int32_t>(std::min<uint32_t>(height, INT32_MAX));
  ViewConfigured(view);
}
// Its output went, or the compositor took it away: the views are made anew for the outputs
// there are then.
void OnLayerClosed(void* data, zwlr_layer_surface_v1*) {
  NoteDisplayChange(static_cast<View*>(data)->host->desktop);
}
const zwlr_layer_surface_v1_listener kLayerSurfaceListener = {OnLayerConfigure, OnLayerClosed};

// The compositor decides the window's decorations in the end; nothing here depends on them.
void OnDecorationConfigure(void*, zxdg_toplevel_decoration_v1*, uint32_t) {}
const zxdg_toplevel_decoration_v1_listener kDecorationListener = {OnDecorationConfigure};

void OnToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
  View& view = *static_cast<View*>(data);
  view.pendingWidth = width;
  view.pendingHeight = height;
}
void OnToplevelClose(void* data, xdg_toplevel*) {
  static_cast<View*>(data)->host->endRequested = true;
}
void OnToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void OnToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose,
                                                 OnToplevelBounds, OnToplevelCapabilities};

}  // namespace

View* MakeView(WaylandHost& host, Output* output) {
  auto v = std::make_unique<View>();
  View& view = *v;
  view.host = &host;
  view.index = static_cast<int32_t>(host.views.size());
  view.output = output;
  view.scale = output != nullptr ? UsableScale(output->scale) : 1;
  view.surface = wl_compositor_create_surface(host.compositor);
  view.surfaceOnQueue = static_cast<wl_surface*>(wl_proxy_create_wrapper(view.surface));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(view.surfaceOnQueue), host.frameQueue);
  if (output != nullptr && host.layerShell != nullptr) {
    // Above everything on its output, full-screen windows and panels included, with every key,
    // and no window's state changed: the saver covers them rather than taking full screen away.
    view.layerSurface =
        zwlr_layer_shell_v1_get_layer_surface(host.layerShell, view.surface, output->output,
                                              ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "hopfall");
    zwlr_layer_surface_v1_add_listener(view.layerSurface, &kLayerSurfaceListener, &view);
    zwlr_layer_surface_v1_set_anchor(view.layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                            ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                            ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                            ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_size(view.layerSurface, 0, 0);  // the output's
    // The whole output, whatever room panels keep for themselves.
    zwlr_layer_surface_v1_set_exclusive_zone(view.layerSurface, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        view.layerSurface, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  } else {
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
      xdg_toplevel_set_min_size(view.toplevel, host.desktop->options.windowWidth,
                                host.desktop->options.windowHeight);
      xdg_toplevel_set_max_size(view.toplevel, host.desktop->options.windowWidth,
                                host.desktop->options.windowHeight);
      // A title bar and borders from the compositor where it draws them; elsewhere the window
      // is bare and Escape ends it.
      if (host.decorationManager != nullptr) {
        view.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(host.decorationManager,
                                                                             view.toplevel);
        zxdg_toplevel_decoration_v1_add_listener(view.decoration, &kDecorationListener, &view);
        zxdg_toplevel_decoration_v1_set_mode(view.decoration,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
      }
    }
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
    if (v->frame != nullptr) wl_callback_destroy(v->frame);
    v->frame = nullptr;
    for (wl_buffer*& b : v->buffers) {
      if (b != nullptr) wl_buffer_destroy(b);
      b = nullptr;
    }
    if (v->viewport != nullptr) wp_viewport_destroy(v->viewport);
    if (v->layerSurface != nullptr) zwlr_layer_surface_v1_destroy(v->layerSurface);
    if (v->decoration != nullptr) zxdg_toplevel_decoration_v1_destroy(v->decoration);
    if (v->toplevel != nullptr) xdg_toplevel_destroy(v->toplevel);
    if (v->xdgSurface != nullptr) xdg_surface_destroy(v->xdgSurface);
    wl_proxy_wrapper_destroy(v->surfaceOnQueue);
    wl_surface_destroy(v->surface);
  }
  views->clear();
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
  int32_t first = ChooseFirstOutput(names, host.desktop->options.outputName);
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

// Round trips until every view had its first configure, all within kCompositorAnswerMs:
// kAnswered, or what ended the wait (RoundTrip).
int AwaitConfigures(WaylandHost& host) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kCompositorAnswerMs);
  for (int tries = 0; tries < 50; ++tries) {
    bool all = true;
    for (auto& v : host.views) all = all && v->configured;
    if (all) return kAnswered;
    const int answer = RoundTripBy(host.display, deadline);
    if (answer != kAnswered) return answer;
  }
  return kAnswered;  // a compositor that answers and never configures: go on with our sizes
}

}  // namespace waylandhost
