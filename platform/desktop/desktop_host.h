// SPDX-License-Identifier: MIT
// The Linux desktop host: what X11 and Wayland share, once, and what each display host must supply
// to it.
//
// The desktop layer owns the command line (desktop_options.h), the stop signals and their wake
// pipe (stop_signals.h), the settings (read once, before any input, with the options over them),
// the --desktop file, whether a picture helper runs at all, the -fps count and its picture, the
// run/restart loop with its one settle rule, and the launch of each saver run with its mode,
// settings and monitors' scales as values. A display host supplies only its protocol, as the
// functions of a DisplayHost:
//
//   connect       reach the display server (its own connection, its globals)
//   layOut        windows or surfaces at their size, the in-memory display opened for them
//                 (OpenDesktopDisplay), the desktop picture on its screen, the buffers
//   show          the saver's window is made: its pixels into the host's memory where they can
//                 be, and the first picture on screen
//   present       a frame the saver presented, to the display (on the saver's worker)
//   showOverlay   the -fps picture over the frames (on the worker)
//   dispatch      the events that came in, acted on (input ends the run, a change is noted)
//   prepareWait   the connection's descriptor to wait on, flushed
//   finishWait    what the wait found, read
//   settled       a change has been quiet for kSettleMs: whether the run must be laid out again
//   stopWorker    the run ends: whatever the worker waits on gives up (before it is joined)
//   afterRun      the saver's window is gone: what that run alone used goes
//   release       the end: everything the host made, in reverse order
//
// Neither host includes the other; both are below this layer's spine (RunDesktopSaver) only
// through this record, which main hands it.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/desktop/desktop_options.h"
#include "platform/desktop/fps_overlay.h"
#include "platform/headless/desktop_picture.h"
#include "platform/headless/soft_saver_run.h"
#include "platform/platform.h"
#include "settings/saver_settings.h"

// Outputs that come or go, windows resized or moved come in bursts: the run follows them once the
// display has been quiet this long after the last change.
constexpr int kSettleMs = 150;

enum DesktopLoopEnd {
  kLoopStop,      // input, a close, a stop signal: the run ends
  kLoopRelayout,  // the display changed and settled: laid out again, the saver started again
  kLoopLost,      // the connection is gone
};

// What dispatch and finishWait report.
enum DesktopEvents {
  kEventsGoOn = 0,
  kEventsStop,   // the run ends
  kEventsLost,   // the connection is gone
  kEventsAgain,  // prepareWait: events are queued already, dispatch them first
};

// One desktop session of the saver, from the command line to the end.
struct DesktopRun {
  DesktopOptions options;
  // Read once, before the hosts take input, with the options over it; every run of a session
  // (after a resize or an output change too) takes these values.
  SaverSettings settings;
  // The background is not black: the desktop picture is taken (from the file, or by the host).
  bool wantsPicture;
  RgbPicture filePicture;  // --desktop FILE
  bool hasFilePicture;
  // Each monitor's sprite scale as the host knows it (the display's first where there are no
  // monitors), set by OpenDesktopDisplay for the launch; none: each monitor's DPI decides.
  int32_t monitorScales[kMostMonitors];
  int32_t monitorScaleCount;
  int32_t fpsFontScale;  // the -fps lettering's pixel size (FpsFontScale)
  SoftSaverRun run;
  // Turns readable when the run ends, for a host whose worker waits on the display: its waits give
  // up at once. -1 between runs.
  int runEndingFd;
  int runEndingWrite;
  // -fps, on the worker.
  FpsMeter fps;
  bool fpsShown;  // the overlay has a picture for this run
  FpsPicture fpsPicture;
  std::string fpsText;
  // A change the host noted on the main thread; followed once it has settled.
  bool changePending;
  std::chrono::steady_clock::time_point changedAt;
  bool running;  // the saver runs: changes are noted from now on
};

// What connect or layOut return when a stop signal came while they waited on the display: the
// session ends there, with exit code 0.
constexpr int kDesktopStopped = -1;

struct DisplayHost {
  void* context;
  // Each returns kExitDone or the process's exit code, having said why on stderr (connect and
  // layOut also kDesktopStopped).
  int (*connect)(void* context, DesktopRun* desktop);
  int (*layOut)(void* context, DesktopRun* desktop, bool first);
  int (*show)(void* context, DesktopRun* desktop);
  // On the worker, right after the saver presented `present`.
  void (*present)(void* context, const SoftPresent& present);
  // On the worker, before a present: the -fps picture, new once a second, for the bottom left
  // corner of the primary monitor's part of the window. May be null: no overlay there.
  void (*showOverlay)(void* context, const FpsPicture& picture);
  int (*dispatch)(void* context);  // a DesktopEvents
  // 0 with the descriptor and events to wait for in *fd, kEventsAgain, or kEventsLost.
  int (*prepareWait)(void* context, pollfd* fd);
  // After the wait: `revents` what it found, or -1 when the wait was given up.
  int (*finishWait)(void* context, int revents);  // a DesktopEvents
  int (*settled)(void* context);                  // 1: lay out again
  void (*stopWorker)(void* context);              // may be null
  int (*afterRun)(void* context, DesktopLoopEnd end);
  void (*release)(void* context);
};

// Reads the settings file once, puts the options over it, and loads --desktop FILE (unless the
// background is black); kExitDone, or kExitUsage with the line said.
int PrepareDesktopRun(const DesktopOptions& options, DesktopRun* desktop);

// Runs the saver on `host` until it stops; the process's exit code.
int RunDesktopSaver(const DisplayHost& host, DesktopRun* desktop);

// The in-memory display of the next run, from a host's layOut: its size and depth, its monitors
// (none: one, the whole screen), each one's sprite scale (`scaleCount` of them, the display's
// first where there are no monitors; none: each one's DPI decides), then a black screen for the
// picture. The -fps lettering follows the first scale (set fpsFontScale after it otherwise).
void OpenDesktopDisplay(DesktopRun* desktop, int32_t width, int32_t height, int bitsPerPixel,
                        const PlatformRect* monitors, int32_t monitorCount, const int32_t* scales,
                        int32_t scaleCount);

// On the main thread, from a host's dispatch: the display changed (a size, an output). Noted only
// while the saver runs.
void NoteDisplayChange(DesktopRun* desktop);

// Whether a picture helper (xscreensaver-getimage, grim) is worth running: never when the
// resolved background is black or a file gives the picture.
bool WantsPictureHelper(const DesktopRun& desktop);

// The settle rule: how many of kSettleMs a change noted at desktop.changedAt has still to stay
// quiet at `now`; 0 once it has settled.
int SettleLeftMs(const DesktopRun& desktop, std::chrono::steady_clock::time_point now);
