// SPDX-License-Identifier: MIT
#include "platform/headless/render_options.h"

#include <cstdio>
#include <cstring>

#include "platform/options/option_table.h"
#include "settings/saver_settings.h"

namespace {

// Each id ties a row of kRenderRows to its case in ParseRenderOptions; --help and -h share one. A
// new option needs an id, a row and a case, since an id without a case falls into the silent
// default.
enum RenderOptionId : int32_t {
  kRenderOut,
  kRenderFrames,
  kRenderSize,
  kRenderDepth,
  kRenderSeed,
  kRenderDesktop,
  kRenderPreview,
  kRenderSprites,
  kRenderDiscard,
  kRenderHelp,
  kRenderMonitors,
  kRenderScale,
};

// Every valued option may be given once (a group of its own); --discard as often as wanted.
// name, id, kind, group, minimum, maximum, setsTo, valueOptional, choices, heading, usage, help
const CommandOption kRenderRows[] = {
    {"--out", kRenderOut, kValueFile, 1, 0, 0, 0, false, nullptr, nullptr, "--out PATH",
     "NAME%03d.bmp or NAME%d.png: one file per frame, %d is the frame number\n"
     "(1..N; a name without %d is allowed for one frame); NAME.gif: one\n"
     "animated GIF of all frames. Bitmaps keep the display's pixel format."},
    // Up to the --discard bound here; a run that writes files is held to kMaxRenderFrames after.
    {"--frames", kRenderFrames, kValueNumber, 2, 1, kMaxDiscardFrames, 0, false, nullptr, nullptr,
     "--frames N", "frames to write, 1..100000 (default 1)"},
    {"--size", kRenderSize, kValueSize, 3, 1, kMaxRenderSide, 0, false, nullptr, nullptr,
     "--size WxH",
     "the screen (default 640x480): sides 1 to 16384, at most 8192x8192\n"
     "pixels in all; a W x H screen takes up to 25 x W x H bytes (1.7 GB)"},
    {"--monitors", kRenderMonitors, kValueText, 3, 0, 0, 0, false, "a list WxH+X+Y,...", nullptr,
     "--monitors LIST",
     "in place of --size: monitors WxH+X+Y,WxH+X+Y,... (up to 16, the first\n"
     "the primary; MONNUM in ./Hopfall.ini says which get flakes); the screen\n"
     "is the smallest rectangle around them, under the --size limits"},
    {"--depth", kRenderDepth, kValueChoice, 4, 0, 0, 0, false, "16|24|32", nullptr, "--depth D",
     "the display's bits per pixel: 16, 24 or 32 (default 32)"},
    {"--seed", kRenderSeed, kValueNumber, 5, 0, UINT32_MAX, 0, false, nullptr, nullptr, "--seed T",
     "the tick count the saver reads at start (default: the real one)"},
    {"--desktop", kRenderDesktop, kValueFile, 6, 0, 0, 0, false, nullptr, nullptr, "--desktop FILE",
     "the picture under the saver, BMP or PNG (default: a generated wallpaper)"},
    {"--preview", kRenderPreview, kValueSize, 7, 1, kMaxRenderSide, 0, false, nullptr, nullptr,
     "--preview WxH",
     "run as the preview, in a W x H child window centred on the screen\n"
     "(no larger than the screen)"},
    {"--sprites", kRenderSprites, kValueFile, 8, 0, 0, 0, false, nullptr, nullptr, "--sprites FILE",
     "the sprite sheet, a bitmap or a PD container (default: the built-in one)"},
    {"--scale", kRenderScale, kValueNumber, 9, 1, kMostScale, 0, false, nullptr, nullptr,
     "--scale N",
     "draw the sprites N times larger (1 to 4), as on a screen scaled to N00 %\n"
     "(default: SCALE in ./Hopfall.ini, and the display here is 100 %)"},
    {"--discard", kRenderDiscard, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr, "--discard",
     "in place of --out: make the frames and drop them (up to 100000000), for\n"
     "long runs and timing"},
    {"--help", kRenderHelp, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-h", kRenderHelp, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
};

// Numbers of up to twelve digits: never overflow, and always too big when all twelve are used.
const OptionTable kRenderTable = {kRenderRows, sizeof kRenderRows / sizeof kRenderRows[0],
                                  false,       12,
                                  "x",         kMaxRenderPixels,
                                  kRenderHelp, "see hopfall render --help",
                                  18};

// This synopsis is typed by hand, while the option lines printed after it are built from
// kRenderRows, so a changed option may need editing in both places.
const char kUsageHead[] =
    "usage: hopfall render --out PATH [--frames N] [--size WxH] [--depth 16|24|32] [--seed T]\n"
    "                      [--desktop FILE] [--preview WxH] [--sprites FILE]\n"
    "                      [--monitors WxH+X+Y,...] [--scale N]\n"
    "Runs the saver on an in-memory display with a virtual clock and writes the frames it\n"
    "presents; the same options, settings and files give the same frames.\n";
// The exit codes named here must agree with kRenderDone, kRenderFailed and kRenderBadInput in
// headless_render.h.
const char kUsageTail[] =
    "Settings are read from ./Hopfall.ini, as the saver reads them. A file appears under its name\n"
    "only when whole. Exit codes: 0 written; 1 the run failed (frames written before the failure\n"
    "stay); 2 a bad option, input file or --out folder, and nothing written.\n";

// Only the text's ASCII capitals are lowered, so `ending` must be given in lower case: "SHOT.BMP"
// matches ".bmp", but nothing would match ".BMP".
bool EndsWithNoCase(const std::string& text, const char* ending) {
  const size_t n = std::strlen(ending);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[text.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

// Splits --out around its %d. The only conversion accepted is %d with an optional 0 flag and a
// width up to 10; any other % is refused, so the name can never act as a format.
bool ReadOutPattern(RenderOptions* options, std::string* reason) {
  // Reads options->frames as well as the name, so it has to run after the whole command line is
  // parsed.
  const std::string& out = options->outPath;
  // Replacing %d by a number of at most ten characters adds at most eight, so a name under this
  // limit still fits the kMaxRenderPath + 32 bytes that RunRender and CheckOutputPaths set aside.
  if (out.size() >= kMaxRenderPath) {
    *reason = "--out is too long";
    return false;
  }
  if (EndsWithNoCase(out, ".bmp")) {
    options->outputKind = kOutputBmp;
  } else if (EndsWithNoCase(out, ".png")) {
    options->outputKind = kOutputPng;
  } else if (EndsWithNoCase(out, ".gif")) {
    options->outputKind = kOutputGif;
  } else {
    *reason = "--out must end in .bmp, .png or .gif";
    return false;
  }
  options->numbered = false;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '%') continue;
    size_t j = i + 1;
    bool zero = false;
    // The comma keeps both steps under the `if`: the 0 is consumed as the flag and is not counted
    // as a width digit.
    if (j < out.size() && out[j] == '0') zero = true, ++j;
    int32_t width = 0;
    size_t digits = 0;
    // Two digits are enough for the largest width, 10. With "%100d" the loop stops at the third
    // digit, which is not 'd', so the name is refused and the width can't overflow.
    while (j < out.size() && out[j] >= '0' && out[j] <= '9' && digits < 2) {
      width = width * 10 + (out[j] - '0');
      ++j, ++digits;
    }
    // A 0 flag needs a width after it, so "%0d" is refused while "%d", "%3d" and "%03d" pass. "%%"
    // is refused too, as there is no escape for a literal percent sign.
    if (j >= out.size() || out[j] != 'd' || (zero && digits == 0) || width > 10) {
      *reason = "--out may hold only %d (with an optional width, e.g. %03d) and no other %";
      return false;
    }
    // There is a single prefix and a single suffix to store, so a second %d would have no place.
    if (options->numbered) {
      *reason = "--out holds more than one %d";
      return false;
    }
    // For "shot%03d.png" this leaves the prefix "shot", zeroPad set, width 3 and the suffix
    // ".png". Setting i to the 'd' lets the loop go on after it and still catch a later %.
    options->numbered = true;
    options->zeroPad = zero;
    options->numberWidth = width;
    options->outPrefix = out.substr(0, i);
    options->outSuffix = out.substr(j + 1);
    i = j;
  }
  if (options->outputKind == kOutputGif && options->numbered) {
    *reason = "--out: a GIF holds every frame in one file, so its name takes no %d";
    return false;
  }
  // Without a number every frame would get the same name, and each would replace the one before.
  if (options->outputKind != kOutputGif && !options->numbered && options->frames > 1) {
    *reason = "--out needs a %d for more than one frame (e.g. frame%03d.bmp)";
    return false;
  }
  // An unnumbered name is kept whole in the prefix, which FormatFramePath copies with no number
  // and no suffix.
  if (!options->numbered) options->outPrefix = out;
  return true;
}

}  // namespace

// The braces matter: they give the fields not set below, such as the preview and seed flags, a
// definite starting value.
RenderOptions DefaultRenderOptions() {
  RenderOptions o{};
  o.outputKind = kOutputBmp;
  o.frames = 1;
  o.screenWidth = 640;
  o.screenHeight = 480;
  o.depth = 32;
  return o;
}

const char* RenderUsage() {
  // Built on the first call and kept until the program ends, so the returned pointer stays valid
  // and the caller frees nothing.
  static const std::string usage = kUsageHead + OptionHelpLines(kRenderTable) + kUsageTail;
  return usage.c_str();
}

// Works in three steps: the loop stores each option, the checks after it compare options with one
// another, and ReadOutPattern splits the name last. After -1 *options may be partly filled. With
// `help` set the other fields are only defaults and no output name has been checked, so the caller
// must look at `help` first.
int ParseRenderOptions(int count, const char* const* args, RenderOptions* options,
                       std::string* error) {
  *options = DefaultRenderOptions();
  error->clear();
  // Asking for help anywhere gets help, whatever else the line holds.
  if (AsksForHelp(kRenderTable, count, args)) {
    options->help = true;
    return 0;
  }
  // Kept apart from outPath so that an empty --out value still counts as given and is refused for
  // its ending, not reported as missing.
  bool haveOut = false;
  bool discard = false;
  OptionCursor cursor{};
  while (cursor.next < count && args[cursor.next] != nullptr) {
    OptionFound found;
    if (ReadOption(kRenderTable, count, args, &cursor, &found, error) != 0) return -1;
    switch (found.row->id) {
      case kRenderOut:
        options->outPath = found.value;
        haveOut = true;
        break;
      case kRenderFrames:
        options->frames = static_cast<int32_t>(found.number);
        break;
      case kRenderSize:
        options->screenWidth = found.width;
        options->screenHeight = found.height;
        break;
      // The list sets the same two screen fields as --size, so the later checks and the renderer
      // need only look there. A count above 0 also marks that --monitors was given.
      case kRenderMonitors: {
        std::string reason;
        if (ReadMonitorList(found.value, kMaxRenderSide, kMaxRenderPixels, &options->monitors,
                            &reason) != 0) {
          *error = RefuseValue(found.name, found.value, reason);
          return -1;
        }
        options->screenWidth = options->monitors.screenWidth;
        options->screenHeight = options->monitors.screenHeight;
        break;
      }
      case kRenderDepth:
        options->depth = static_cast<int32_t>(found.number);
        break;
      case kRenderSeed:
        options->seed = static_cast<uint32_t>(found.number);
        // 0 is a valid seed, so a flag has to tell "--seed 0" from no seed, for which RunRender
        // takes the real tick count.
        options->seedGiven = true;
        break;
      case kRenderDesktop:
        options->desktopPath = found.value;
        break;
      case kRenderSprites:
        options->spritesPath = found.value;
        break;
      case kRenderPreview:
        options->previewWidth = found.width;
        options->previewHeight = found.height;
        options->preview = true;
        break;
      case kRenderDiscard:
        discard = true;
        break;
      case kRenderScale:
        options->scale = static_cast<int32_t>(found.number);
        break;
      default:  // --help and -h: found before anything else was read
        break;
    }
  }
  if (discard && haveOut) {
    *error = "--discard writes no frames, so it takes no --out";
    return -1;
  }
  if (!discard && !haveOut) {
    *error = "--out is required (see hopfall render --help)";
    return -1;
  }
  // The row's own maximum is the larger --discard bound, because --discard may come after --frames
  // on the line. Only here is it known which limit applies.
  if (!discard && options->frames > kMaxRenderFrames) {
    *error = "--frames " + std::to_string(options->frames) + " is more than " +
             std::to_string(kMaxRenderFrames) + " files or GIF frames";
    return -1;
  }
  if (options->preview && options->monitors.count > 0) {
    *error = "--preview runs in one window: it takes no --monitors";
    return -1;
  }
  // Compared after the loop because options come in any order: with "--preview 800x600 --size
  // 1024x768" an earlier check would measure against the default 640x480 and refuse it. A preview
  // exactly as large as the screen passes.
  if (options->preview && (options->previewWidth > options->screenWidth ||
                           options->previewHeight > options->screenHeight)) {
    *error = "--preview " + std::to_string(options->previewWidth) + "x" +
             std::to_string(options->previewHeight) + " is larger than the screen " +
             std::to_string(options->screenWidth) + "x" + std::to_string(options->screenHeight);
    return -1;
  }
  // Returns before ReadOutPattern, which would refuse the empty name for its ending.
  if (discard) {
    options->outputKind = kOutputNone;
    return 0;
  }
  if (!ReadOutPattern(options, error)) return -1;
  return 0;
}

// Joins prefix, number and suffix as split by ReadOutPattern. With "shot%03d.png" frame 7 gives
// "shot007.png" and frame 1234 gives "shot1234.png", since the width is a minimum and never cuts
// digits. With "%3d" the padding is spaces.
int FormatFramePath(const RenderOptions& options, int32_t frame, char* path, size_t size) {
  if (path == nullptr || size == 0) return -1;
  // Emptied first, so a later failure leaves an empty string and not a stale or partial path.
  path[0] = '\0';
  char number[24] = "";
  if (options.numbered) {
    // Our own format strings; the user's text is only ever copied.
    const int n = options.zeroPad ? std::snprintf(number, sizeof number, "%0*ld",
                                                  options.numberWidth, static_cast<long>(frame))
                                  : std::snprintf(number, sizeof number, "%*ld",
                                                  options.numberWidth, static_cast<long>(frame));
    if (n < 0 || static_cast<size_t>(n) >= sizeof number) return -1;
  }
  const size_t prefix = options.outPrefix.size();
  const size_t digits = std::strlen(number);
  const size_t suffix = options.numbered ? options.outSuffix.size() : 0;
  // The 1 is for the terminator. A path that doesn't fit is refused whole, because a shortened one
  // could name a different file.
  if (prefix + digits + suffix + 1 > size) return -1;
  std::memcpy(path, options.outPrefix.data(), prefix);
  std::memcpy(path + prefix, number, digits);
  if (suffix != 0) std::memcpy(path + prefix + digits, options.outSuffix.data(), suffix);
  path[prefix + digits + suffix] = '\0';
  return 0;
}
