// SPDX-License-Identifier: MIT
// The desktop picture of a Wayland session: what an output shows, as grim takes it (wlroots
// compositors: sway, Hyprland, river, labwc, wayfire). grim runs in a child process, as
// xscreensaver-getimage does on X11, and writes the output's PNG to a pipe we read with libpng.
// Where grim is missing, the compositor refuses it (GNOME, KDE), it fails or takes too long, the
// saver falls over black, and nothing is said.
#pragma once

#include <string>

#include "platform/headless/desktop_picture.h"

// How long grim may take before it is killed and the output stays black.
constexpr int kPictureTimeLimitMs = 10000;

// The picture of the output called `output` into *picture; 0, or -1 (black). stopFd as for
// RunWithTimeLimit: a stop signal ends the wait at once.
int TakeOutputPicture(const std::string& output, int stopFd, RgbPicture* picture);

// The middle width x height of `picture` (all of it on a side where it is smaller): what a window
// in the middle of the output would have over it.
RgbPicture MiddleOfPicture(const RgbPicture& picture, int32_t width, int32_t height);
