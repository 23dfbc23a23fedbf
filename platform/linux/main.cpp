// SPDX-License-Identifier: MIT
// The Linux executable: `hopfall render` runs the saver on the headless display and writes its
// frames; everything else is a desktop host, Wayland's or X11's.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/headless/headless_render.h"
#include "platform/options/option_table.h"
#include "platform/platform.h"
#include "platform/soft/soft_platform.h"
#include "platform/wayland/wayland_host.h"
#include "platform/x11/x11_host.h"
#include "platform/x11/x11_options.h"
#include "platform/x11/x11_signals.h"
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
  if (!options.ignoredNote.empty())
    std::fprintf(stderr, "hopfall: %s\n", options.ignoredNote.c_str());
  if (options.printSettings) {
    PrintSettings(options.overrides);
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
