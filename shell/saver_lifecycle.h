// SPDX-License-Identifier: MIT
// The saver's window procedure: acquisition at window creation, repaint from the desktop
// picture, release at destruction; and the saver's own scan of the command line for its run mode.
#pragma once

#include <cstdint>

#include "animation/saver_run.h"
#include "platform/platform.h"

// kRunPreview (1) when the command line asks for the preview ("/p" or "/P"), kRunFullScreen (0)
// for "/s" or no match. Only the first 255 characters can hold the slash; the first match wins.
int ScanRunMode();

// Acts on creation, destruction and painting, then always returns the host's default result.
// Creation makes the window's run (SaverRun), destruction releases it. The creation message's
// lParam is a PlatformCreateInfo whose createParams, when set, are SettingOverrides a host puts
// over the settings file for this run.
intptr_t ScreenSaverProc(PlatformWindow window, uint32_t message, uintptr_t wParam,
                         intptr_t lParam);

// The run of a saver window, from its creation to its destruction; null before and after, and
// when creation could not make one.
SaverRun* SaverRunOf(PlatformWindow window);
