// SPDX-License-Identifier: MIT
// The Linux desktop hosts' command line (X11's and Wayland's alike): where to draw, which
// desktop, and the settings this run overrides. Pure functions, no display needed, so every case
// can be checked without a server.
#pragma once

#include <cstdint>
#include <string>

#include "settings/saver_settings.h"

enum DesktopMode {
  kDesktopFullScreen,     // no arguments: the whole screen, closes on input
  kDesktopWindow,         // --window [WxH]: an ordinary top-level window
  kDesktopRoot,           // -root: the root window, for xscreensaver
  kDesktopForeignWindow,  // -window-id ID (with or without -root) or XSCREENSAVER_WINDOW: a window
                          // another program made
  kDesktopHelp,           // --help
  kDesktopVersion,        // --version
};

// Which desktop `hopfall` runs on: Wayland when WAYLAND_DISPLAY names a compositor it reaches,
// else X11; --wayland and --x11 say which; -root, -window-id and XSCREENSAVER_WINDOW are X11's.
enum LinuxHost {
  kHostEither,
  kHostWayland,
  kHostX11,
};

struct DesktopOptions {
  DesktopMode mode;
  int32_t windowWidth;  // --window only
  int32_t windowHeight;
  // kDesktopForeignWindow: never 0; kDesktopRoot: XSCREENSAVER_WINDOW standing in for the root, or
  // 0
  uint32_t windowId;
  SettingOverrides overrides;
  LinuxHost host = kHostEither;  // kHostX11 for -root, -window-id and XSCREENSAVER_WINDOW
  std::string outputName{};      // --output: the output that comes first; empty: the first listed
  std::string desktopFile{};     // --desktop FILE: the picture; empty: the desktop's own
  bool printSettings = false;    // --print-settings: say which file a run reads and what it gives
  std::string displayName{};     // -display: the X display to draw on; empty: DISPLAY's
  bool showFps = false;          // -fps: the frame rate and the load in a corner
  // xscreensaver's options for every hack that this saver takes and has no use for, as one line
  // for stderr (no trailing newline); empty when none was given.
  std::string ignoredNote{};
};

constexpr int32_t kDefaultWindowWidth = 800;
constexpr int32_t kDefaultWindowHeight = 600;
// Bounds on a window the saver draws in: every surface is sized from it, so an absurd size from
// outside must not become an absurd allocation.
constexpr int32_t kMinWindowSide = 16;
constexpr int32_t kMaxWindowSide = 16384;

// Exit codes of the host.
constexpr int kExitDone = 0;
constexpr int kExitNoDisplay = 1;
constexpr int kExitUsage = 2;

// Reads argv as main gets it (argv[0] is skipped). `screensaverWindow` is the value of
// XSCREENSAVER_WINDOW or null; it is used when the command line names no place to draw, and as
// the root for -root. -root with -window-id ID (xscreensaver's settings preview) draws in ID.
// Those places are X11's: they set the host to kHostX11, and --wayland with them is refused.
// Every option xscreensaver's framework gives all its hacks is taken: -display and -fps/-no-fps
// are honoured, the rest (-delay N, -visual V, -install, -geometry G, -mono, the X toolkit's
// -bg C, -xrm R, +rv, ...) are named in ignoredNote.
// Returns 0, or kExitUsage with a one-line message (no trailing newline) in *error.
int ParseDesktopOptions(int argc, const char* const* argv, const char* screensaverWindow,
                        DesktopOptions* options, std::string* error);

// A window id written in decimal or as 0x hex; 0 when it is not one (X never uses id 0).
uint32_t ParseWindowId(const char* text);

// The text of --help, made from the option table.
const char* DesktopUsage();

// The host a run takes: the one the options name, else Wayland when `waylandDisplay` (the value
// of WAYLAND_DISPLAY, may be null) is set and `canReach` says the compositor answers, else X11.
// `canReach` is asked only when it decides.
LinuxHost ChooseLinuxHost(const DesktopOptions& options, const char* waylandDisplay,
                          bool (*canReach)(void* context), void* context);

// Options the chosen host cannot follow: --output names a Wayland output. 0, or kExitUsage with
// a one-line message (no trailing newline) in *error.
int RefuseOptionsForHost(const DesktopOptions& options, LinuxHost host, std::string* error);

// The line --version prints: "hopfall" and the project's version.
const char* DesktopVersionLine();
