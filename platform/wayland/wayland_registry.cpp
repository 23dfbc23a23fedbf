// SPDX-License-Identifier: MIT
// The Wayland host's globals and outputs, on the main thread's default queue: what the registry
// offers is bound, outputs tell their place, mode, scale and name, and one that comes or goes is
// a change the desktop layer follows once it settles.
//
// Called from libwayland as it dispatches the default queue on the main thread: Connect's round
// trips, then the desktop layer's wait (wayland_host.cpp's Dispatch).
#include <algorithm>
#include <cstring>

#include "platform/wayland/wayland_host_state.h"

namespace waylandhost {

namespace {

// --- Outputs ------------------------------------------------------------------------------------

void OnOutputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                      const char*, const char*, int32_t transform) {
  Output& o = *static_cast<Output*>(data);
  // Once an xdg_output is attached its position is the one kept, and a later geometry event must
  // not overwrite it. The transform comes from here either way.
  if (o.xdgOutput == nullptr) o.x = x, o.y = y;
  o.transform = transform;
}
void OnOutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  // A compositor may also list modes that are not in use; those must not replace the current size.
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  Output& o = *static_cast<Output*>(data);
  o.modeWidth = width, o.modeHeight = height;
}
// wl_output sends done after a batch of property events, so the change is noted once the batch is
// complete and not at each event, when the fields could be half old and half new.
void OnOutputDone(void* data, wl_output*) {
  Output& o = *static_cast<Output*>(data);
  o.ready = true;
  NoteDisplayChange(o.host->desktop);
}
void OnOutputScale(void* data, wl_output*, int32_t factor) {
  static_cast<Output*>(data)->scale = factor;
}
void OnOutputName(void* data, wl_output*, const char* name) {
  static_cast<Output*>(data)->name = name;
}
void OnOutputDescription(void*, wl_output*, const char*) {}
// libwayland picks the handler by its position, so the order must be that of the protocol's
// events. Events of no interest still need an empty function, as a null entry aborts the program
// when its event comes.
const wl_output_listener kOutputListener = {OnOutputGeometry, OnOutputMode, OnOutputDone,
                                            OnOutputScale,    OnOutputName, OnOutputDescription};

void OnXdgOutputPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  Output& o = *static_cast<Output*>(data);
  o.x = x, o.y = y;
}
void OnXdgOutputSize(void*, zxdg_output_v1*, int32_t, int32_t) {}
// With version 3 of the manager, wl_output's done also closes the xdg_output's changes, so
// OnOutputDone does the work.
void OnXdgOutputDone(void*, zxdg_output_v1*) {}
// The same field as OnOutputName fills: wl_output tells its name only from version 4, xdg_output
// from version 2.
void OnXdgOutputName(void* data, zxdg_output_v1*, const char* name) {
  static_cast<Output*>(data)->name = name;
}
void OnXdgOutputDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener = {
    OnXdgOutputPosition, OnXdgOutputSize, OnXdgOutputDone, OnXdgOutputName, OnXdgOutputDescription};

// Called both when an output is bound and when the manager is, since the registry may announce
// them in either order. Whichever comes second makes the xdg_output, and the null checks keep it
// to one for each output.
void WatchXdgOutput(WaylandHost& host, Output& o) {
  if (host.outputManager == nullptr || o.xdgOutput != nullptr) return;
  o.xdgOutput = zxdg_output_manager_v1_get_xdg_output(host.outputManager, o.output);
  zxdg_output_v1_add_listener(o.xdgOutput, &kXdgOutputListener, &o);
}

}  // namespace

// The xdg_output describes the wl_output, so it goes first. The Output itself stays in the host's
// list.
void ForgetOutput(Output& o) {
  if (o.xdgOutput != nullptr) zxdg_output_v1_destroy(o.xdgOutput);
  o.xdgOutput = nullptr;
  ReleaseOrDestroy(o.output, WL_OUTPUT_RELEASE_SINCE_VERSION, wl_output_release, wl_output_destroy);
}

namespace {}  // namespace

// The compositor matches the answer to its ping by the serial, and may take a client that does not
// answer for hung.
void OnPing(void*, xdg_wm_base* base, uint32_t serial) {
  xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener kWmBaseListener = {OnPing};

namespace {

// Runs once for each global announced, at the start and whenever one is added later, so a newly
// plugged output or seat takes the same path as the first ones. Interfaces not named here are
// ignored.
void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
  WaylandHost& host = *static_cast<WaylandHost*>(data);
  // Binding above the offered version is a protocol error, and binding above `most` could bring
  // events the listeners have no entry for. With most 4, an output offered at version 3 is bound
  // at 3, one offered at 5 at 4.
  auto bind = [&](const wl_interface* what, uint32_t most) {
    return wl_registry_bind(registry, name, what, std::min(version, most));
  };
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    // Kept because CommitView may use wl_surface_damage_buffer only from version 4, and otherwise
    // tells its damage in surface units.
    host.compositorVersion = std::min(version, 4u);
    host.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    host.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    host.wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
    xdg_wm_base_add_listener(host.wmBase, &kWmBaseListener, &host);
  } else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0) {
    host.subcompositor = static_cast<wl_subcompositor*>(bind(&wl_subcompositor_interface, 1));
  } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
    host.layerShell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
  } else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0) {
    host.decorationManager =
        static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
  } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0) {
    host.viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
    host.outputManager =
        static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
    // Outputs announced before the manager get their xdg_output now.
    for (auto& o : host.outputs) WatchXdgOutput(host, *o);
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    auto o = std::make_unique<Output>();
    o->host = &host;
    // The registry's number for this global, which is all OnGlobalRemove is given to find it by.
    o->global = name;
    o->scale = 1;
    o->output = static_cast<wl_output*>(bind(&wl_output_interface, 4));
    wl_output_add_listener(o->output, &kOutputListener, o.get());
    WatchXdgOutput(host, *o);
    // The listeners hold the Output's address. Moving the unique_ptr, or the vector growing,
    // leaves the object where it is, so that address stays good.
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

// The number may belong to an output, a seat or a global not followed here, so both lists are
// searched. An output is only marked gone, as views may still point at it, and `gone` keeps its
// removal from being noted twice. A seat's devices are released at once, while its Seat stays in
// the list.
void OnGlobalRemove(void* data, wl_registry*, uint32_t name) {
  WaylandHost& host = *static_cast<WaylandHost*>(data);
  for (auto& o : host.outputs) {
    if (o->global == name && !o->gone) {
      o->gone = true;
      NoteDisplayChange(host.desktop);
    }
  }
  for (auto& s : host.seats) {
    if (s->global == name) ForgetSeat(*s);
  }
}
}  // namespace

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

}  // namespace waylandhost
