// SPDX-License-Identifier: MIT
// The Wayland host's input, on the main thread's default queue: each seat's keyboard and pointer
// as its capabilities come and go. Full screen, any key, button, wheel or a pointer's travel ends
// the run; in a window, Escape.
//
// Called from libwayland as it dispatches the default queue on the main thread (the desktop
// layer's wait); ForgetSeat also from the registry and Release.
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <cmath>

#include "platform/wayland/wayland_host_state.h"
#include "shell/host_switch.h"

namespace waylandhost {

namespace {

void EndRun(WaylandHost& host) {
  host.endRequested = true;
}

View* ViewOfSurface(WaylandHost& host, wl_surface* surface) {
  for (auto* list : {&host.views, &host.blanks}) {
    for (auto& v : *list) {
      if (v->surface == surface) return v.get();
    }
  }
  return nullptr;
}

// Where the pointer is, in the compositor's space (surface units): the output's place plus the
// place on its surface.
void PointerAt(WaylandHost& host, const View* view, wl_fixed_t sx, wl_fixed_t sy) {
  if (!host.fullScreen || view == nullptr || !host.desktop->running) return;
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
  if (host.fullScreen && host.desktop->running && state == WL_POINTER_BUTTON_STATE_PRESSED)
    EndRun(host);
}
// A wheel ends it too, as it does on X11, where it comes as buttons 4 and 5.
void OnPointerAxis(void* data, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {
  WaylandHost& host = *static_cast<Seat*>(data)->host;
  if (host.fullScreen && host.desktop->running) EndRun(host);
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
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED || !host.desktop->running) return;
  // Full screen: any key. In a window: Escape, whatever the keyboard's layout.
  if (host.fullScreen || key == KEY_ESC) EndRun(host);
}
void OnModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OnRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener = {OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                                OnKey,    OnModifiers,     OnRepeatInfo};

void ReleaseKeyboard(Seat& seat) {
  ReleaseOrDestroy(seat.keyboard, WL_KEYBOARD_RELEASE_SINCE_VERSION, wl_keyboard_release,
                   wl_keyboard_destroy);
}

void ReleasePointer(Seat& seat) {
  ReleaseOrDestroy(seat.pointer, WL_POINTER_RELEASE_SINCE_VERSION, wl_pointer_release,
                   wl_pointer_destroy);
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
}  // namespace

const wl_seat_listener kSeatListener = {OnSeatCapabilities, OnSeatName};

void ForgetSeat(Seat& seat) {
  ReleaseKeyboard(seat);
  ReleasePointer(seat);
  ReleaseOrDestroy(seat.seat, WL_SEAT_RELEASE_SINCE_VERSION, wl_seat_release, wl_seat_destroy);
}

}  // namespace waylandhost
