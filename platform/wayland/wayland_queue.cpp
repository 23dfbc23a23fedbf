// SPDX-License-Identifier: MIT
// The Wayland host's side of the saver's worker: frames are committed from the present hook, and
// the worker waits on a queue of its own for the buffers' releases, the frame callbacks and its
// round trips, reading the connection with libwayland's prepare-read protocol so that neither
// thread takes the other's events. A run that ends makes the wait give up (runEndingFd).
//
// Called on the worker: PresentToWayland from the desktop layer's present hook, CommitView and
// WaitForAnswers from the frame route (wayland_frames.cpp) under it. On the main thread only
// ShowFirstPicture's commit and wait, before the worker starts.
#include <poll.h>

#include <cerrno>
#include <climits>

#include "platform/wayland/wayland_host_state.h"

namespace waylandhost {

namespace {

void OnFrameDone(void* data, wl_callback* callback, uint32_t) {
  const QueueTag& tag = *static_cast<QueueTag*>(data);
  WaylandHost& host = *tag.host;
  View* view = tag.view >= 0 && static_cast<size_t>(tag.view) < host.views.size()
                   ? host.views[static_cast<size_t>(tag.view)].get()
                   : nullptr;
  if (view != nullptr && view->frame == callback) view->frame = nullptr;
  wl_callback_destroy(callback);
  NoteFrameDone(&host.route, tag.view);
  // The first picture once more after the first frame callback: a compositor that was not yet
  // showing the output when it came (an output made or turned on just then) may have left the
  // desktop there, and a view with no flakes would never be committed again.
  if (view != nullptr && !view->calledBack) {
    view->calledBack = true;
    view->recommit = true;
  }
}
const wl_callback_listener kFrameListener = {OnFrameDone};

void OnSyncDone(void* data, wl_callback* callback, uint32_t) {
  wl_callback_destroy(callback);
  *static_cast<bool*>(data) = true;
}
const wl_callback_listener kSyncListener = {OnSyncDone};

}  // namespace

void CommitView(void* context, int32_t index, FrameBuffer buffer, const DamageList* damage,
                bool askFrame) {
  WaylandHost& host = *static_cast<WaylandHost*>(context);
  View& v = *host.views[static_cast<size_t>(index)];
  wl_surface_attach(v.surface, v.buffers[buffer], 0, 0);
  if (damage != nullptr) {
    int32_t told = 0;
    const PlatformRect* hinted =
        damage->whole ? nullptr
                      : HintDamage(&v.damageHint, damage->rects.data(),
                                   static_cast<int32_t>(damage->rects.size()), &told);
    if (host.compositorVersion >= 4) {
      if (damage->whole) {
        wl_surface_damage_buffer(v.surface, 0, 0, INT32_MAX, INT32_MAX);
      } else {
        for (int32_t i = 0; i < told; ++i) {
          const PlatformRect& r = hinted[i];
          wl_surface_damage_buffer(v.surface, r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
      }
    } else {
      // Surface units, each rectangle grown to whole units.
      const int32_t s = v.scale;
      if (damage->whole) {
        wl_surface_damage(v.surface, 0, 0, INT32_MAX, INT32_MAX);
      } else {
        for (int32_t i = 0; i < told; ++i) {
          const PlatformRect& r = hinted[i];
          const int32_t left = r.left / s, top = r.top / s;
          wl_surface_damage(v.surface, left, top, (r.right + s - 1) / s - left,
                            (r.bottom + s - 1) / s - top);
        }
      }
    }
  }
  if (askFrame) {
    // One outstanding at a time is all the route asks for; an older one unanswered is not wanted.
    if (v.frame != nullptr) wl_callback_destroy(v.frame);
    v.frame = wl_surface_frame(v.surfaceOnQueue);
    wl_callback_add_listener(v.frame, &kFrameListener, &v.tags[kSharedBuffer]);
  }
  wl_surface_commit(v.surface);
}

namespace {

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
        {host.desktop->runEndingFd, POLLIN, 0}};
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

}  // namespace

bool WaitForAnswers(void* context, bool (*done)(const FrameRoute& route, int32_t view),
                    int32_t view, bool roundTrip) {
  WaylandHost& host = *static_cast<WaylandHost*>(context);
  host.syncDone = false;
  wl_callback* sync = nullptr;
  if (roundTrip) {
    sync = wl_display_sync(host.displayOnQueue);
    wl_callback_add_listener(sync, &kSyncListener, &host.syncDone);
  }
  const bool ok =
      WaitOnQueue(host, [&] { return done(host.route, view) || (roundTrip && host.syncDone); });
  if (sync != nullptr && !host.syncDone) wl_callback_destroy(sync);  // its answer is not wanted now
  return ok;
}

// On the worker, right after a present: the window's pixels in shared memory hold the frame.
void PresentToWayland(void* context, const SoftPresent& present) {
  WaylandHost& host = *static_cast<WaylandHost*>(context);
  if (present.window != host.desktop->run.window || host.ending || host.broken) return;
  for (auto& v : host.views) {
    if (v->recommit.exchange(false))
      host.route.views[static_cast<size_t>(v->index)].unshown.whole = true;
  }
  PresentThroughRoute(&host.route, present.rects, present.count);
  if (wl_display_flush(host.display) < 0 && errno != EAGAIN) host.broken = true;
}

}  // namespace waylandhost
