// SPDX-License-Identifier: MIT
// A host of the in-memory platform, as the X11 host is: the saver runs on the in-memory display
// (soft_saver_run.h), whose screen holds every output's buffer side by side (wayland_layout.h) with
// the desktop picture grim took of each; its window's pixels lie in memory shared with the
// compositor, the saver composes its frames there, and each present reaches the compositor through
// the frame route (wayland_frames.h) from the present hook. This file is the Wayland host's
// DisplayHost (desktop_host.h): the desktop layer drives it and owns the options, the settings,
// the run/restart loop and -fps.
//
// Call paths (M: the main thread, on the default queue; W: the saver's worker, on its own queue):
//   main (M) -> ReachWayland (wayland_connection.cpp): the connection and a first round trip
//                (RoundTripWithin: every round trip on the main thread gives up after
//                kCompositorAnswerMs)
//            -> RunWaylandSaver -> RunDesktopSaver, which calls back:
//     Connect   -> the registry (wayland_registry.cpp: globals, outputs; wayland_input.cpp: seats)
//     LayOut    -> ChosenOutputs, MakeView, AwaitConfigures (wayland_views.cpp), the layout
//                  (wayland_layout.h), PictureFor (grim, wayland_buffers.cpp), OpenDesktopDisplay,
//                  MakeBuffers, MakeOverlay (-fps, wayland_overlay.cpp)
//     Show      -> the buffers' scale, ShowFirstPicture (the frame route)
//     Dispatch, PrepareWait, FinishWait -> the default queue read with prepare-read
//     StopWorker, AfterRun -> the worker's waits give up; the pool, and the views at the end, go
//     Release   -> every proxy, in reverse order of creation
//   saver (W) -> PresentToWayland -> PresentThroughRoute -> CommitView / WaitForAnswers
//                (wayland_queue.cpp); ShowWaylandOverlay once a second with -fps
#include "platform/wayland/wayland_host.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/options/option_table.h"
#include "platform/soft/soft_platform.h"
#include "platform/wayland/wayland_host_state.h"
#include "platform/wayland/wayland_layout.h"
#include "platform/wayland/wayland_picture.h"

namespace waylandhost {

namespace {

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

int CompositorSilent() {
  std::fprintf(stderr, "hopfall: %s\n", WaylandReachLine(kWaylandSilent).c_str());
  return kExitNoDisplay;
}

int Connect(void* context, DesktopRun* desktop) {
  WaylandHost& host = *static_cast<WaylandHost*>(context);
  host.desktop = desktop;
  host.fullScreen = desktop->options.mode != kDesktopWindow;
  host.registry = wl_display_get_registry(host.display);
  wl_registry_add_listener(host.registry, &kRegistryListener, &host);
  // The globals, then what the outputs and seats tell of themselves.
  for (int round = 0; round < 2; ++round) {
    const int answer = RoundTripWithin(host.display, kCompositorAnswerMs);
    if (answer == kNoAnswer) return CompositorSilent();
    if (answer == kStopped) return kDesktopStopped;
    if (answer != kAnswered) return LostConnection(host);
  }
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
  return kExitDone;
}

// The views for this layout of the outputs (or the one window), configured, sized, laid out on
// the in-memory display with their pictures, and their buffers made. Views of an earlier layout
// stay on screen until the new ones have their pictures (grim must not see a desktop without
// them, nor them in it): then they go.
int BuildRun(WaylandHost& host, bool first) {
  std::vector<std::unique_ptr<View>> old, oldBlanks;
  old.swap(host.views);
  oldBlanks.swap(host.blanks);
  // Both lists of the earlier layout go together.
  auto destroyOld = [&]() {
    DestroyViews(host, &old);
    DestroyViews(host, &oldBlanks);
  };
  std::vector<Output*> outputs;
  if (host.fullScreen) {
    outputs = ChosenOutputs(host, first);
    if (outputs.empty()) {
      destroyOld();
      if (!host.desktop->options.outputName.empty() && first) {
        std::fprintf(stderr, "hopfall: there is no output %s (the compositor has %s)\n",
                     QuotedValue(host.desktop->options.outputName).c_str(),
                     OutputNames(host).c_str());
      } else {
        std::fprintf(stderr, "hopfall: the Wayland compositor has no outputs\n");
      }
      return kExitNoDisplay;
    }
    for (Output* o : outputs) MakeView(host, o);
  } else {
    MakeView(host, nullptr);
  }
  const int configured = AwaitConfigures(host);
  if (configured != kAnswered) {
    destroyOld();
    if (configured == kNoAnswer) return CompositorSilent();
    if (configured == kStopped) return kDesktopStopped;
    return -2;  // the connection went
  }
  int32_t widths[kMostMonitors], heights[kMostMonitors];
  bool sized = true;
  for (auto& v : host.views) {
    if (v->output != nullptr) {
      sized =
          FullScreenBufferSize(v->configuredWidth, v->configuredHeight, v->scale,
                               v->output->modeWidth, v->output->modeHeight, v->output->transform,
                               kMaxWindowSide, &v->width, &v->height) == 0 &&
          sized;
    } else {
      v->width = host.desktop->options.windowWidth;
      v->height = host.desktop->options.windowHeight;
    }
    widths[v->index] = v->width;
    heights[v->index] = v->height;
  }
  int32_t screenWidth = 0, screenHeight = 0;
  int32_t count = static_cast<int32_t>(host.views.size());
  if (!sized || LayOutOutputs(widths, heights, count, kMaxWindowSide, kMaxScreenArea, host.monitors,
                              &screenWidth, &screenHeight) != 0) {
    // While the saver runs, outputs past its limits are kept black and it goes on on the others;
    // at the start the user hears of it and nothing runs.
    bool kept[kMostMonitors] = {};
    if (first ||
        KeepOutputsThatFit(widths, heights, count, kMaxWindowSide, kMaxScreenArea, kept) == 0) {
      destroyOld();
      std::fprintf(stderr,
                   "hopfall: the outputs are larger than the saver takes side by side (at most "
                   "8192x8192 pixels in area, sides up to %d)\n",
                   kMaxWindowSide);
      return kExitUsage;
    }
    std::string black;
    std::vector<std::unique_ptr<View>> covered;
    for (auto& v : host.views) {
      if (kept[v->index]) {
        widths[covered.size()] = v->width;
        heights[covered.size()] = v->height;
        v->index = static_cast<int32_t>(covered.size());
        covered.push_back(std::move(v));
      } else {
        black += (black.empty() ? "" : ", ") + QuotedValue(v->output->name);
        v->blank = true;
        ShowBlank(host, *v);
        host.blanks.push_back(std::move(v));
      }
    }
    host.views.swap(covered);
    count = static_cast<int32_t>(host.views.size());
    LayOutOutputs(widths, heights, count, kMaxWindowSide, kMaxScreenArea, host.monitors,
                  &screenWidth, &screenHeight);
    if (!host.saidTooLarge) {
      std::fprintf(stderr,
                   "hopfall: the outputs are larger side by side than the saver takes (at most "
                   "8192x8192 pixels in area, sides up to %d): %s kept black\n",
                   kMaxWindowSide, black.c_str());
      host.saidTooLarge = true;
    }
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
    if (picture != nullptr && v->output == nullptr && !host.desktop->hasFilePicture) {
      middle = MiddleOfPicture(*picture, v->width, v->height);
      picture = &middle;
    }
    pictures.push_back(picture);
  }
  destroyOld();
  // What the ended run's proxies still had queued for the worker goes now (libwayland drops the
  // events of destroyed proxies): the next run's worker starts on an empty queue.
  wl_display_dispatch_queue_pending(host.display, host.frameQueue);
  // Outputs that went are forgotten once no view names them.
  for (auto it = host.outputs.begin(); it != host.outputs.end();) {
    if ((*it)->gone) {
      ForgetOutput(**it);
      it = host.outputs.erase(it);
    } else {
      ++it;
    }
  }

  // An output scaled by N has sprites N times larger, as X11 and Windows have at that scale: the
  // scales go to the saver as they are.
  int32_t scales[kMostMonitors];
  for (size_t i = 0; i < host.views.size(); ++i) scales[i] = host.views[i]->scale;
  OpenDesktopDisplay(host.desktop, screenWidth, screenHeight, 32, host.monitors,
                     host.fullScreen ? count : 0, scales, count);
  for (size_t i = 0; i < host.views.size(); ++i) {
    if (pictures[i] != nullptr) PutPictureAt(*pictures[i], host.views[i]->rect);
  }
  if (MakeBuffers(host, screenWidth, screenHeight) != 0) {
    std::fprintf(stderr, "hopfall: cannot share %dx%d pixels with the Wayland compositor\n",
                 screenWidth, screenHeight);
    return kExitNoDisplay;
  }
  if (host.desktop->options.showFps) MakeOverlay(host);
  return kExitDone;
}

int LayOut(void* context, DesktopRun*, bool first) {
  WaylandHost& host = *static_cast<WaylandHost*>(context);
  const int built = BuildRun(host, first);
  if (built == kDesktopStopped) return built;
  if (built < 0 || wl_display_get_error(host.display) != 0) return LostConnection(host);
  return built;
}

// The picture on every view from the moment it shows.
int Show(void* context, DesktopRun*) {
  WaylandHost& host = *static_cast<WaylandHost*>(context);
  host.ending = false;
  host.broken = false;
  for (auto& v : host.views) wl_surface_set_buffer_scale(v->surface, v->scale);
  ShowFirstPicture(&host.route);
  wl_display_flush(host.display);
  return kExitDone;
}

int Dispatch(void* context) {
  WaylandHost& host = *static_cast<WaylandHost*>(context);
  if (wl_display_dispatch_pending(host.display) < 0) return kEventsLost;
  if (host.endRequested) return kEventsStop;
  if (host.broken) return kEventsLost;
  return kEventsGoOn;
}

int PrepareWait(void* context, pollfd* fd) {
  WaylandHost& host = *static_cast<WaylandHost*>(context);
  if (wl_display_prepare_read(host.display) != 0) return kEventsAgain;
  const bool flushed = wl_display_flush(host.display) >= 0;
  if (!flushed && errno != EAGAIN) {
    wl_display_cancel_read(host.display);
    return kEventsLost;
  }
  *fd = pollfd{wl_display_get_fd(host.display),
               static_cast<short>(POLLIN | (flushed ? 0 : POLLOUT)), 0};
  return 0;
}

int FinishWait(void* context, int revents) {
  WaylandHost& host = *static_cast<WaylandHost*>(context);
  if (revents > 0 && (revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
    return wl_display_read_events(host.display) < 0 ? kEventsLost : kEventsGoOn;
  }
  wl_display_cancel_read(host.display);
  return kEventsGoOn;
}

// An output came, went or changed, or a view was configured anew: always laid out again.
int Settled(void*) {
  return 1;
}

// Everything the saver's worker may touch stays until it has been joined.
void StopWorker(void* context) {
  static_cast<WaylandHost*>(context)->ending = true;
}

int AfterRun(void* context, DesktopLoopEnd end) {
  WaylandHost& host = *static_cast<WaylandHost*>(context);
  DestroyOverlay(host);
  if (end == kLoopLost || wl_display_get_error(host.display) != 0) return LostConnection(host);
  // On a relayout the old views stay up while the new ones are made; their memory goes now.
  if (end != kLoopRelayout) {
    DestroyViews(host, &host.views);
    DestroyViews(host, &host.blanks);
  }
  DestroyPool(host);
  return kExitDone;
}

// Before version 3 the layer shell has no destroy request: the proxy alone goes.
void ForgetLayerShell(zwlr_layer_shell_v1* shell) {
  wl_proxy_destroy(reinterpret_cast<wl_proxy*>(shell));
}

void Release(void* context) {
  WaylandHost& host = *static_cast<WaylandHost*>(context);
  DestroyOverlay(host);
  DestroyViews(host, &host.views);
  DestroyViews(host, &host.blanks);
  DestroyPool(host);
  DestroyBlankBuffer(host);
  for (auto& s : host.seats) ForgetSeat(*s);
  for (auto& o : host.outputs) ForgetOutput(*o);
  if (host.outputManager != nullptr) zxdg_output_manager_v1_destroy(host.outputManager);
  if (host.subcompositor != nullptr) wl_subcompositor_destroy(host.subcompositor);
  if (host.decorationManager != nullptr) zxdg_decoration_manager_v1_destroy(host.decorationManager);
  if (host.viewporter != nullptr) wp_viewporter_destroy(host.viewporter);
  ReleaseOrDestroy(host.layerShell, ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION,
                   zwlr_layer_shell_v1_destroy, ForgetLayerShell);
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

}  // namespace waylandhost

int RunWaylandSaver(DesktopRun* desktop, wl_display* display) {
  using namespace waylandhost;
  // This run's host, for as long as it lasts.
  auto host = std::make_unique<WaylandHost>();
  host->display = display;
  host->poolFd = -1;
  host->overlay.fd = -1;
  host->blankFd = -1;
  const DisplayHost displayHost{
      host.get(),         Connect,  LayOut,      Show,       PresentToWayland,
      ShowWaylandOverlay, Dispatch, PrepareWait, FinishWait, Settled,
      StopWorker,         AfterRun, Release};
  return RunDesktopSaver(displayHost, desktop);
}
