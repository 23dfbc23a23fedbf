// SPDX-License-Identifier: MIT
// The Linux executable: `hopfall render` runs the saver on the headless display and writes its
// frames; everything else is a desktop host, Wayland's or X11's, on the desktop layer both share.
// Call path (one thread until a saver run starts its worker): main -> the command line
// (desktop_options.h) -> the host (ChooseLinuxHost) -> ClaimDisplay (saver_lock.h, one
// full-screen saver a display) -> PrepareDesktopRun (the settings read once,
// --desktop FILE) -> RunWaylandSaver or RunX11Saver -> RunDesktopSaver (desktop_run.cpp).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/desktop/desktop_host.h"
#include "platform/desktop/desktop_options.h"
#include "platform/desktop/saver_lock.h"
#include "platform/desktop/stop_signals.h"
#include "platform/headless/headless_render.h"
#include "platform/options/option_table.h"
#include "platform/platform.h"
#include "platform/soft/soft_platform.h"
#include "platform/wayland/wayland_host.h"
#include "platform/x11/x11_host.h"
#include "settings/saver_settings.h"

namespace {

// Which settings file a run reads, whether it is there, and what the run would follow: the file's
// values, the defaults where it has none, and the command line's choices over them.
void PrintSettings(const SettingOverrides& overrides) {
  SettingsPath path;
  const char* name = SettingsFileName(&path);
  std::string shown = SoftLocalPath(name);
  if (name == kSettingsFileName) {
    char here[4096];
    if (getcwd(here, sizeof here) != nullptr) shown = std::string(here) + "/Hopfall.ini";
  }
  SaverSettings s{};
  LoadSettings(&s, &overrides);
  int error = 0;
  const int state = SoftLookAtSettingsFile(name, &error);
  const std::string note = SoftSettingsFileNote(state, error);
  std::printf("settings file: %s%s%s%s\n", shown.c_str(), note.empty() ? "" : " (", note.c_str(),
              note.empty() ? "" : ")");
  std::printf("[%s]\nCHRNUM=%d\nPTNNUM=%d\nDIRNUM=%d\nSINNUM=%d\nFDONUM=%d\nMONNUM=%d\nSCALE=%d\n",
              kSettingsSection, s.chrNum, s.ptnNum, s.dirNum, s.sinNum, s.fdoNum, s.monNum,
              s.scale);
}

// What trying Wayland found, when it was tried.
struct WaylandTry {
  bool tried;
  WaylandReach reach;
  wl_display* display;
};

bool ReachesWayland(void* context) {
  WaylandTry& attempt = *static_cast<WaylandTry*>(context);
  attempt.tried = true;
  attempt.reach = ReachWayland(&attempt.display);
  return attempt.reach == kWaylandAnswers;
}

bool HasX11Display(const DesktopOptions& options) {
  const char* display = std::getenv("DISPLAY");
  return !options.displayName.empty() || (display != nullptr && display[0] != '\0');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "render") == 0) return RenderCommand(argc - 2, argv + 2);
  // First of all: a stop signal from now on stops the saver cleanly, never by default action.
  if (InstallStopSignals() != 0) {
    std::fprintf(stderr, "hopfall: cannot set up signal handling\n");
    return kExitNoDisplay;
  }
  DesktopOptions options;
  std::string error;
  if (ParseDesktopOptions(argc, argv, std::getenv("XSCREENSAVER_WINDOW"), &options, &error) != 0) {
    std::fprintf(stderr, "hopfall: %s\n", error.c_str());
    return kExitUsage;
  }
  if (options.mode == kDesktopHelp) {
    std::fputs(DesktopUsage(), stdout);
    return kExitDone;
  }
  if (options.mode == kDesktopVersion) {
    std::fputs(DesktopVersionLine(), stdout);
    return kExitDone;
  }
  if (!options.ignoredNote.empty())
    std::fprintf(stderr, "hopfall: %s\n", options.ignoredNote.c_str());
  if (options.printSettings) {
    PrintSettings(options.overrides);
    return kExitDone;
  }
  WaylandTry attempt{false, kWaylandUnreachable, nullptr};
  const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
  const LinuxHost host = ChooseLinuxHost(options, waylandDisplay, ReachesWayland, &attempt);
  wl_display*& display = attempt.display;
  if (RefuseOptionsForHost(options, host, &error) != 0) {
    if (display != nullptr) DisconnectWayland(display);
    std::fprintf(stderr, "hopfall: %s\n", error.c_str());
    return kExitUsage;
  }
  // One full-screen saver a display: a second one ends here, leaving the first as it is. Held
  // until the process ends.
  static SaverLock lock;
  if (!ClaimDisplay(options, host, &lock)) {
    if (display != nullptr) DisconnectWayland(display);
    return kExitDone;
  }
  if (host == kHostWayland && !attempt.tried) ReachesWayland(&attempt);
  if (attempt.reach == kWaylandStopped) return kExitDone;
  if (host == kHostWayland && display == nullptr) {
    std::fprintf(stderr, "hopfall: %s\n", WaylandReachLine(attempt.reach).c_str());
    return kExitNoDisplay;
  }
  if (host == kHostX11 && attempt.tried) {
    // Wayland was asked for by WAYLAND_DISPLAY and did not work out: with no X display either,
    // the line that matters is Wayland's; one that connects and never answers is worth a line
    // even where X11 takes over.
    if (!HasX11Display(options)) {
      std::fprintf(stderr, "hopfall: %s, and DISPLAY is not set\n",
                   WaylandReachLine(attempt.reach).c_str());
      return kExitNoDisplay;
    }
    if (attempt.reach == kWaylandSilent)
      std::fprintf(stderr, "hopfall: %s; on X11 instead\n",
                   WaylandReachLine(attempt.reach).c_str());
  }
  // The session's record, for as long as it lasts: the settings read once, here, before any
  // window takes input.
  static DesktopRun desktop;
  const int prepared = PrepareDesktopRun(options, &desktop);
  if (prepared != kExitDone) {
    if (display != nullptr) DisconnectWayland(display);
    return prepared;
  }
  return host == kHostWayland ? RunWaylandSaver(&desktop, display) : RunX11Saver(&desktop);
}
