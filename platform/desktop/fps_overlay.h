// SPDX-License-Identifier: MIT
// -fps: the frame rate and the load, counted as frames reach the display and drawn as a small
// picture of their own in our own bitmap font, white on black. Pure functions of their inputs, so
// the counts and the lettering are checked without a display; each host puts the picture over
// its window (X11 after each frame, Wayland on a surface of its own above the saver's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Counts frames over about a second at a time.
struct FpsMeter {
  bool started;
  int64_t sinceNs;     // the wall clock when this count began
  int64_t sinceCpuNs;  // the drawing thread's CPU time then
  int32_t frames;
};

// What the overlay says before the first second is counted.
extern const char kFpsWaiting[];

// "FPS: 59.8\nLoad: 12.5%": frames a second with one decimal, and the load (the share of the
// wall-clock time the drawing thread spent on the CPU) from 0 to 100 %.
std::string FpsText(double framesPerSecond, double loadPercent);

// One frame presented at `nowNs` (a monotonic clock), the drawing thread having used `cpuNs` of
// CPU time so far. The first frame starts the count; once a second or more has passed, *text
// gets the new reading, a new count begins and 1 is returned; otherwise 0.
int CountFrame(FpsMeter* meter, int64_t nowNs, int64_t cpuNs, std::string* text);

// The overlay's picture: rows top-down in the saver's 32-bit format (B, G, R, x), `width` * 4
// bytes a row.
struct FpsPicture {
  int32_t width;
  int32_t height;
  std::vector<uint8_t> pixels;
};

// The longest line the overlay holds, in characters; longer lines are cut. The picture's size
// depends on `scale` alone, never on the text, so a new reading always covers the last one.
constexpr int32_t kFpsColumns = 12;
constexpr int32_t kFpsLines = 2;

// `text` (lines split at '\n', at most kFpsLines) in white on a black box, each font pixel
// scale x scale. Characters the font has no glyph for are left blank.
FpsPicture DrawFpsPicture(const std::string& text, int32_t scale);

// The font's pixel size on a monitor of sprite scale `desktopScale` (ScaleForDpi's, or a Wayland
// output's own): 2, times that scale (1 to 4), so the lettering keeps its size on a scaled desktop
// as the sprites do.
int32_t FpsFontScale(int32_t desktopScale);

// Whether the font draws `c`, and then its pixel at column x (0..4) of row y (0..6).
bool FpsGlyphPixel(char c, int32_t x, int32_t y, bool* lit);
