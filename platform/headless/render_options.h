// SPDX-License-Identifier: MIT
// The command line of `hopfall render`, read into a plain record. Reading is a pure function of the
// arguments (no files touched), so it can be tested and fuzzed on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/headless/monitor_list.h"

enum RenderOutputKind : int32_t {
  kOutputBmp = 1,   // one bitmap per frame, in the display's own pixel format
  kOutputPng = 2,   // one PNG per frame
  kOutputGif = 3,   // one animated GIF of all frames
  kOutputNone = 4,  // --discard: frames are made and dropped (long runs, timing)
};

// Outside input stops here: sizes beyond these are refused before anything is allocated.
constexpr int32_t kMaxRenderSide = 16384;
constexpr int64_t kMaxRenderPixels = int64_t{8192} * 8192;
constexpr int32_t kMaxRenderFrames = 100000;
constexpr int32_t kMaxDiscardFrames = 100000000;  // nothing is written, so a soak may run long
constexpr size_t kMaxRenderPath = 4096;

struct RenderOptions {
  std::string outPath;
  RenderOutputKind outputKind;
  // --out split around its one %d: prefix, number, suffix. Without a %d the name is used as it is.
  bool numbered;
  std::string outPrefix;
  std::string outSuffix;
  int32_t numberWidth;  // minimum digits, 0 for none
  bool zeroPad;
  int32_t frames;
  int32_t screenWidth;
  int32_t screenHeight;
  int32_t depth;
  bool seedGiven;
  uint32_t seed;
  std::string desktopPath;  // empty: the generated wallpaper
  bool preview;
  int32_t previewWidth;
  int32_t previewHeight;
  std::string spritesPath;  // empty: the built-in sheet
  MonitorList monitors;     // count 0: the screen is one monitor
  int32_t scale;            // the sprites' scale; 0: as the settings file says
  bool help;
};

// The defaults: one 640x480 frame at 32 bits per pixel, no output named yet.
RenderOptions DefaultRenderOptions();

// Reads the arguments that follow the word "render". 0 when they describe a run (or ask for help);
// -1 with a one-line reason in *error otherwise.
int ParseRenderOptions(int count, const char* const* args, RenderOptions* options,
                       std::string* error);

// The file name of frame `frame` (1-based): the prefix, the number as the %d asked, the suffix.
// Never runs a user string through printf. 0 when it fits in `size` bytes, -1 otherwise.
int FormatFramePath(const RenderOptions& options, int32_t frame, char* path, size_t size);

// The usage text printed by --help.
const char* RenderUsage();
