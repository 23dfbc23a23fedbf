// SPDX-License-Identifier: MIT
// The spine of both desktop hosts. Call paths (M: the main thread, W: the saver's worker):
//
//   main (M) -> PrepareDesktopRun: settings read once, options over them, --desktop FILE
//            -> RunDesktopSaver: host.connect, then per run:
//                 host.layOut -> OpenDesktopDisplay, the host's picture and buffers
//                 LaunchSaver: OpenSoftSaverWindow, host.show, CreateSoftSaver (the worker starts)
//                 WaitForEnd: host.dispatch / prepareWait / poll / finishWait, and host.settled
//                   once a change noted by NoteDisplayChange has been quiet kSettleMs
//                 host.stopWorker, FinishSoftSaverRun (the worker is joined), host.afterRun
//               host.release
//   saver (W) -> PresentToDesktop: the -fps count -> host.showOverlay; host.present
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/desktop/desktop_host.h"
#include "platform/desktop/stop_signals.h"
#include "platform/options/option_table.h"
#include "platform/soft/soft_platform.h"
#include "resources/sprite_sheet_data.h"

namespace {

struct PresentContext {
  const DisplayHost* host;
  DesktopRun* desktop;
};

int64_t Nanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// -fps, on the worker before each present: a new reading once a second becomes the overlay's
// picture, which the host puts over the window (never into the saver's pixels). The load is the
// worker's own CPU time over the wall clock's.
void CountFrameForOverlay(const DisplayHost& host, DesktopRun& desktop) {
  if (!desktop.fpsShown) desktop.fpsText = kFpsWaiting;
  const int reading = CountFrame(&desktop.fps, Nanoseconds(CLOCK_MONOTONIC),
                                 Nanoseconds(CLOCK_THREAD_CPUTIME_ID), &desktop.fpsText);
  if (!reading && desktop.fpsShown) return;
  desktop.fpsPicture = DrawFpsPicture(desktop.fpsText, desktop.fpsFontScale);
  host.showOverlay(host.context, desktop.fpsPicture);
  desktop.fpsShown = true;
}

void PresentToDesktop(void* context, const SoftPresent& present) {
  const PresentContext& c = *static_cast<const PresentContext*>(context);
  if (present.window != c.desktop->run.window) return;
  if (c.desktop->options.showFps && c.host->showOverlay != nullptr)
    CountFrameForOverlay(*c.host, *c.desktop);
  c.host->present(c.host->context, present);
}

DesktopLoopEnd WaitForEnd(const DisplayHost& host, DesktopRun* desktop) {
  for (;;) {
    const int events = host.dispatch(host.context);
    if (events == kEventsStop) return kLoopStop;
    if (events == kEventsLost) return kLoopLost;
    int timeout = -1;
    if (desktop->changePending) {
      timeout = SettleLeftMs(*desktop, std::chrono::steady_clock::now());
      if (timeout == 0) {
        desktop->changePending = false;
        if (host.settled(host.context)) return kLoopRelayout;
        continue;
      }
    }
    pollfd fds[2] = {{-1, 0, 0}, {StopSignalFd(), POLLIN, 0}};
    const int prepared = host.prepareWait(host.context, &fds[0]);
    if (prepared == kEventsAgain) continue;
    if (prepared != 0) return kLoopLost;
    const int ready = poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) {
      host.finishWait(host.context, -1);
      return kLoopLost;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      host.finishWait(host.context, -1);
      return kLoopStop;  // SIGTERM, SIGINT or SIGHUP
    }
    if (host.finishWait(host.context, ready > 0 ? fds[0].revents : 0) == kEventsLost)
      return kLoopLost;
  }
}

void CloseRunEnding(DesktopRun* desktop) {
  if (desktop->runEndingFd >= 0) close(desktop->runEndingFd);
  if (desktop->runEndingWrite >= 0) close(desktop->runEndingWrite);
  desktop->runEndingFd = desktop->runEndingWrite = -1;
}

// One saver run on the laid-out display, from its window's creation to the worker's join.
DesktopLoopEnd LaunchSaver(const DisplayHost& host, DesktopRun* desktop, int* status) {
  SoftSaverRun& run = desktop->run;
  PresentContext presentContext{&host, desktop};
  run.commandLine = "hopfall";
  run.runMode = kRunFullScreen;  // never the preview, whatever our path holds
  run.settings = &desktop->settings;
  run.monitorScales = desktop->monitorScaleCount > 0 ? desktop->monitorScales : nullptr;
  run.monitorScaleCount = desktop->monitorScaleCount;
  run.sprites = BuiltInSpriteSheet(&run.spritesLength);
  run.virtualClock = false;
  run.presentHook = PresentToDesktop;
  run.presentContext = &presentContext;
  // The overlay is new with every run's windows.
  desktop->fps = FpsMeter{};
  desktop->fpsShown = false;
  desktop->changePending = false;
  int fds[2] = {-1, -1};
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    *status = kExitNoDisplay;
    return kLoopStop;
  }
  desktop->runEndingFd = fds[0];
  desktop->runEndingWrite = fds[1];
  DesktopLoopEnd end = kLoopStop;
  if (OpenSoftSaverWindow(&run) != 0) {
    *status = kExitNoDisplay;
  } else if ((*status = host.show(host.context, desktop)) == kExitDone) {
    desktop->running = true;
    // The saver destroys its window at once when its worker cannot start.
    end = CreateSoftSaver(run) == 1 ? WaitForEnd(host, desktop) : kLoopStop;
  }
  const char byte = 'e';
  (void)!write(desktop->runEndingWrite, &byte, 1);
  if (host.stopWorker != nullptr) host.stopWorker(host.context);
  // Joins the worker before anything it uses is released.
  FinishSoftSaverRun(run);
  desktop->running = false;
  CloseRunEnding(desktop);
  return end;
}

}  // namespace

int SettleLeftMs(const DesktopRun& desktop, std::chrono::steady_clock::time_point now) {
  const auto quiet =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - desktop.changedAt).count();
  return quiet >= kSettleMs ? 0 : static_cast<int>(kSettleMs - quiet);
}

void NoteDisplayChange(DesktopRun* desktop) {
  if (!desktop->running) return;
  desktop->changePending = true;
  desktop->changedAt = std::chrono::steady_clock::now();
}

bool WantsPictureHelper(const DesktopRun& desktop) {
  return desktop.wantsPicture && !desktop.hasFilePicture && desktop.options.desktopFile.empty();
}

int PrepareDesktopRun(const DesktopOptions& options, DesktopRun* desktop) {
  desktop->options = options;
  desktop->runEndingFd = desktop->runEndingWrite = -1;
  desktop->settings = SaverSettings{};
  LoadSettings(&desktop->settings, &options.overrides);
  desktop->wantsPicture = desktop->settings.ptnNum != kBackgroundBlack;
  if (!options.desktopFile.empty() && desktop->wantsPicture) {
    std::string error;
    if (LoadPictureFile(options.desktopFile, &desktop->filePicture, &error) != 0) {
      std::fprintf(stderr, "hopfall: --desktop %s: %s\n", QuotedValue(options.desktopFile).c_str(),
                   error.c_str());
      return kExitUsage;
    }
    desktop->hasFilePicture = true;
  }
  return kExitDone;
}

void OpenDesktopDisplay(DesktopRun* desktop, int32_t width, int32_t height, int bitsPerPixel,
                        const PlatformRect* monitors, int32_t monitorCount, const int32_t* scales,
                        int32_t scaleCount) {
  SoftSaverRun& run = desktop->run;
  run.screenWidth = width;
  run.screenHeight = height;
  run.bitsPerPixel = bitsPerPixel;
  run.monitors = monitors;
  run.monitorCount = monitorCount;
  OpenSoftDisplay(run);
  desktop->monitorScaleCount = std::min(scaleCount, kMostMonitors);
  for (int32_t i = 0; i < desktop->monitorScaleCount; ++i) desktop->monitorScales[i] = scales[i];
  desktop->fpsFontScale = FpsFontScale(scaleCount > 0 ? scales[0] : 1);
}

int RunDesktopSaver(const DisplayHost& host, DesktopRun* desktop) {
  int status = host.connect(host.context, desktop);
  for (bool first = true; status == kExitDone; first = false) {
    status = host.layOut(host.context, desktop, first);
    if (status != kExitDone) break;
    const DesktopLoopEnd end = LaunchSaver(host, desktop, &status);
    const int after = host.afterRun(host.context, end);
    if (status == kExitDone) status = after;
    if (end != kLoopRelayout) break;
  }
  host.release(host.context);
  SoftResetPlatform();
  return status == kDesktopStopped ? kExitDone : status;
}
