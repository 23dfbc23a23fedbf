// The Linux executable: `hopfall render` runs the saver on the headless display and writes its
// frames; everything else is a desktop host, Wayland's or X11's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/headless/headless_render.h"
#include "platform/options/option_table.h"
#include "platform/wayland/wayland_host.h"
#include "platform/x11/x11_host.h"
#include "platform/x11/x11_options.h"
#include "platform/x11/x11_signals.h"

namespace {

bool ReachesWayland(void* context) {
  wl_display** display = static_cast<wl_display**>(context);
  *display = ConnectToWayland();
  return *display != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "render") == 0) return RenderCommand(argc - 2, argv + 2);
  // First of all: a stop signal from now on stops the saver cleanly, never by default action.
  if (InstallStopSignals() != 0) {
    std::fprintf(stderr, "hopfall: cannot set up signal handling\n");
    return kExitNoDisplay;
  }
  X11Options options;
  std::string error;
  if (ParseX11Options(argc, argv, std::getenv("XSCREENSAVER_WINDOW"), &options, &error) != 0) {
    std::fprintf(stderr, "hopfall: %s\n", error.c_str());
    return kExitUsage;
  }
  if (options.mode == kX11Help) {
    std::fputs(X11Usage(), stdout);
    return kExitDone;
  }
  if (options.mode == kX11Version) {
    std::fputs(X11VersionLine(), stdout);
    return kExitDone;
  }
  wl_display* display = nullptr;
  const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
  if (ChooseLinuxHost(options, waylandDisplay, ReachesWayland, &display) == kHostWayland) {
    if (display == nullptr) display = ConnectToWayland();
    if (display == nullptr) {
      std::fprintf(stderr, "hopfall: cannot reach the Wayland compositor %s\n",
                   waylandDisplay != nullptr && waylandDisplay[0] != '\0'
                       ? QuotedValue(waylandDisplay).c_str()
                       : "(WAYLAND_DISPLAY is not set)");
      return kExitNoDisplay;
    }
    return RunWaylandSaver(options, display);
  }
  if (!options.outputName.empty()) {
    std::fprintf(stderr,
                 "hopfall: --output names a Wayland output; on X11 the primary monitor comes "
                 "first\n");
    return kExitUsage;
  }
  return RunX11Saver(options);
}
