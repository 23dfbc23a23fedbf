// SPDX-License-Identifier: MIT
// Reaching the compositor, on the main thread: the connection, round trips that give up at a
// deadline or at once on a stop signal (libwayland's own waits for ever, and a compositor that
// accepts and never answers would hold the saver so), and the one line that says why Wayland did
// not work out.
//
// Called from main (ReachWayland, WaylandReachLine, DisconnectWayland) before the host runs, and
// from the host's set-up on the main thread (RoundTripWithin: the registry's; RoundTripBy: the
// configures', wayland_views.cpp). Never where the worker reads the same queue.
#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/desktop/stop_signals.h"
#include "platform/options/option_table.h"
#include "platform/wayland/wayland_host.h"
#include "platform/wayland/wayland_host_state.h"

namespace waylandhost {

namespace {

// The compositor as the user named it: WAYLAND_DISPLAY, or libwayland's default.
std::string CompositorName() {
  const char* socket = std::getenv("WAYLAND_SOCKET");
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if ((name == nullptr || name[0] == '\0') && socket != nullptr && socket[0] != '\0')
    return "on WAYLAND_SOCKET " + QuotedValue(socket);
  return QuotedValue(name != nullptr && name[0] != '\0' ? name : "wayland-0");
}

void OnRoundTripDone(void* data, wl_callback* callback, uint32_t) {
  wl_callback_destroy(callback);
  *static_cast<bool*>(data) = true;
}
const wl_callback_listener kRoundTripListener = {OnRoundTripDone};

}  // namespace

int RoundTripBy(wl_display* display, std::chrono::steady_clock::time_point deadline) {
  bool done = false;
  wl_callback* sync = wl_display_sync(display);
  wl_callback_add_listener(sync, &kRoundTripListener, &done);
  int result = kAnswered;
  for (;;) {
    if (wl_display_dispatch_pending(display) < 0) {
      result = kConnectionLost;
      break;
    }
    if (done) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      result = kNoAnswer;
      break;
    }
    if (wl_display_prepare_read(display) != 0) continue;
    const bool flushed = wl_display_flush(display) >= 0;
    if (!flushed && errno != EAGAIN) {
      wl_display_cancel_read(display);
      result = kConnectionLost;
      break;
    }
    pollfd fds[2] = {
        {wl_display_get_fd(display), static_cast<short>(POLLIN | (flushed ? 0 : POLLOUT)), 0},
        {StopSignalFd(), POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) {
      wl_display_cancel_read(display);
      result = kConnectionLost;
      break;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      wl_display_cancel_read(display);
      result = kStopped;
      break;
    }
    if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      if (wl_display_read_events(display) < 0) {
        result = kConnectionLost;
        break;
      }
    } else {
      wl_display_cancel_read(display);
    }
  }
  if (!done) wl_callback_destroy(sync);  // its answer, should it come, is not wanted now
  return result;
}

int RoundTripWithin(wl_display* display, int limitMs) {
  return RoundTripBy(display,
                     std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs));
}

}  // namespace waylandhost

WaylandReach ReachWayland(wl_display** display) {
  using namespace waylandhost;
  *display = nullptr;
  const char* name = std::getenv("WAYLAND_DISPLAY");
  const char* socket = std::getenv("WAYLAND_SOCKET");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // libwayland finds a socket by name in XDG_RUNTIME_DIR and, without one, writes a line of its
  // own that names neither Wayland nor the saver: we say it ourselves.
  const bool byName = socket == nullptr || socket[0] == '\0';
  if (byName && (name == nullptr || name[0] != '/') && (runtime == nullptr || runtime[0] == '\0'))
    return kWaylandNoRuntimeDir;
  wl_display* connection = wl_display_connect(nullptr);
  if (connection == nullptr) return kWaylandUnreachable;
  const int answer = RoundTripWithin(connection, kCompositorAnswerMs);
  if (answer == kAnswered) {
    *display = connection;
    return kWaylandAnswers;
  }
  wl_display_disconnect(connection);
  if (answer == kNoAnswer) return kWaylandSilent;
  if (answer == kStopped) return kWaylandStopped;
  return kWaylandUnreachable;
}

std::string WaylandReachLine(WaylandReach reach) {
  using waylandhost::CompositorName;
  switch (reach) {
    case kWaylandNoRuntimeDir:
      return "WAYLAND_DISPLAY is " + CompositorName() +
             " and XDG_RUNTIME_DIR, the folder its socket lies in, is not set: cannot reach the "
             "Wayland compositor";
    case kWaylandSilent:
      return "the Wayland compositor " + CompositorName() + " did not answer within " +
             std::to_string(kCompositorAnswerMs / 1000) + " s";
    default: {
      const char* name = std::getenv("WAYLAND_DISPLAY");
      return "cannot reach the Wayland compositor " +
             (name != nullptr && name[0] != '\0' ? CompositorName()
                                                 : std::string("(WAYLAND_DISPLAY is not set)"));
    }
  }
}

void DisconnectWayland(wl_display* display) {
  wl_display_disconnect(display);
}
